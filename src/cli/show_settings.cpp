/*
 * Runs the shared CLI start-up, then prints each loaded setting as a KEY=value line; a non-zero
 * start-up status is returned at once, otherwise cleanup runs and 0 is returned.
 */
#include "cli/show_settings.h"

#include "app/settings_store.h"
#include "app/startup.h"

namespace kensora::cli {

int RunShowSettings(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                    std::FILE* err) {
  if (const int status = StartCli(options, err, context)) return status;
  for (const auto& [key, value] : app::DescribeSettings(context.settings)) {
    std::fprintf(out, "%s=%s\n", key.c_str(), value.c_str());
  }
  app::EndProgramCleanup(context.dataRoot);
  return 0;
}

}  // namespace kensora::cli
