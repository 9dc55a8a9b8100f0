// What the windows of the desktop program are given by main(): the application context
// (data root, settings, system dictionary tables, search lists, this machine, the command
// line, the version) and what only the desktop program adds to it.
#pragma once

#include <functional>
#include <string>

#include "app/startup.h"
#include "scan/app_context.h"

namespace kensora::ui {

struct DesktopContext {
  // The context main() built; it outlives the windows. The main window edits the run
  // options of its settings (IgnoreExclusions) for the next search.
  scan::AppContext* app = nullptr;
  std::string title = app::kApplicationTitle;
  // The shutdown request made after the countdown of an unattended or shutdown run.
  std::function<void(int mode)> requestShutdown;
  // Countdown step and the wait after the shutdown request, in milliseconds.
  int countdownStepMs = 100;
  int shutdownWaitMs = 10000;
};

}  // namespace kensora::ui
