#include "cli/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/settings_store.h"
#include "app/startup.h"
#include "platform/terminal_info.h"

namespace kensora::cli {

bool ParseGlobalOptions(int argc, char** argv, GlobalOptions& options, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--home" || a == "--set") {
      if (i + 1 >= argc) {
        std::fprintf(err, "kensora-scan: %s needs a value\n", a.c_str());
        return false;
      }
      (a == "--home" ? options.home : options.sets.emplace_back()) = argv[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      options.home = a.substr(7);
    } else if (a.rfind("--set=", 0) == 0) {
      options.sets.push_back(a.substr(6));
    } else {
      options.rest.push_back(a);
    }
  }
  return true;
}

bool HasFlag(const GlobalOptions& options, const char* flag) {
  for (const auto& a : options.rest) {
    if (a == flag) return true;
  }
  return false;
}

int StartCli(const GlobalOptions& options, std::FILE* err, scan::AppContext& context, app::Prompter* warnings) {
  // Held for the whole run: a desktop program started meanwhile with the same data
  // root finds this one and leaves the work areas alone.
  static std::unique_ptr<app::SingleInstance> instance;
  // A command run again inside the same process (the in-process tests) is no
  // second instance: give up this process's own claim before claiming again.
  instance.reset();
  app::StartupOptions startup;
  startup.home = options.home;
  startup.notifyRunningInstance = false;
  app::StartupResult r = app::RunStartup(startup);
  switch (r.status) {
    case app::StartupResult::Status::Ok:
      break;
    case app::StartupResult::Status::OtherInstance:
      std::fputs("kensora-scan: KENSORA is already running with this data root\n", err);
      return 2;
    default:
      std::fprintf(err, "kensora-scan: %s\n", r.message.c_str());
      app::EndProgramCleanup(r.dataRoot);
      return 2;
  }
  instance = std::move(r.instance);
  app::StreamPrompter standardError(err, kWarningPrefix);
  app::Prompter& tell = warnings != nullptr ? *warnings : standardError;
  for (const auto& w : r.warnings) tell.Message(w, app::PromptIcon::Warning);
  context.storedFileWarnings = r.warnings;
  context.dataRoot = r.dataRoot;
  context.settings = std::move(r.settings);
  context.commandLine = std::move(r.commandLine);
  context.versionText = std::move(r.versionText);
  context.terminal = platform::GetTerminalInfo();
  // Compiled word-list matchers are kept between runs in the data root.
  context.literalCacheFolder = context.dataRoot.empty() ? std::string() : context.dataRoot + "CACHE";
  for (const auto& s : options.sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos ||
        !app::SetSettingField(context.Root(), context.settings, s.substr(0, eq), s.substr(eq + 1))) {
      std::fprintf(err, "kensora-scan: --set %s: unknown key or value out of range\n", s.c_str());
      app::EndProgramCleanup(context.dataRoot);
      return 2;
    }
  }
  return 0;
}

std::string CommandLineTargetProblem(const std::string& path, bool folders) {
  struct stat st {};
  if (path.empty()) return std::strerror(ENOENT);
  if (::lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    // The walk never follows links, not even a target's own.
    if (folders) return "symbolic links are not followed";
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    if (!folders) return "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    return S_ISFIFO(st.st_mode)   ? "not a regular file (a FIFO)"
           : S_ISSOCK(st.st_mode) ? "not a regular file (a socket)"
                                  : "not a regular file (a device)";
  }
  // Opening neither reads nor changes the file; O_NONBLOCK keeps a file that turned
  // into a FIFO meanwhile from blocking.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace kensora::cli
