/*
 * Implements the --open-log command. ParseLogCommand turns the words left after the global options
 * into a LogCommand, and one of three paths then runs: a plain listing of the log's rows and
 * summary, a self-verification written back into the log, or an export to a report file. Listing,
 * verification and export each open the log into a ResultsGrid of their own. Only an export
 * without --output runs the start-up sequence (StartCli), because only the default path needs the
 * settings and the data root, and that run is paired with EndProgramCleanup. Every failure prints
 * a message to err and gives 2.
 */
#include "cli/open_log.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "app/data_root.h"
#include "app/settings_store.h"
#include "app/startup.h"
#include "results/export.h"
#include "results/jsonl.h"
#include "results/log_info.h"
#include "results/search_id.h"
#include "results/search_log.h"
#include "results/self_verify.h"

namespace kensora::cli {

namespace {

// An empty string means the option was not given. verifyReason is optional so that an explicitly
// empty reason (--verify "") still selects verification.
struct LogCommand {
  std::string log;
  std::string exportForm, sheet, output;
  std::optional<std::string> verifyReason;
  std::string verifyDate;
};

// Reads the options after --open-log; false with a message on a missing value or an
// unknown word.
bool ParseLogCommand(const std::vector<std::string>& rest, LogCommand& cmd, std::FILE* err) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    // Consumes the next word as the value and advances i past it, so that a value such as "csv" is
    // never read as an option. Fails when the option is the last word.
    auto value = [&](std::string& into) {
      if (i + 1 >= rest.size()) {
        std::fprintf(err, "kensora-scan: %s needs a value\n", a.c_str());
        return false;
      }
      into = rest[++i];
      return true;
    };
    bool ok = true;
    // Every remaining word must be one of these options; giving an option again overwrites its
    // earlier value, so the last one wins.
    if (a == "--open-log") {
      ok = value(cmd.log);
    } else if (a == "--export") {
      ok = value(cmd.exportForm);
    } else if (a == "--sheet") {
      ok = value(cmd.sheet);
    } else if (a == "--output") {
      ok = value(cmd.output);
    } else if (a == "--verify") {
      std::string reason;
      ok = value(reason);
      // Engaged even when the value was missing; the return just below makes that harmless.
      cmd.verifyReason = reason;
    } else if (a == "--verify-date") {
      ok = value(cmd.verifyDate);
    } else {
      std::fprintf(err, "kensora-scan: unknown option with --open-log: %s\n", a.c_str());
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

// An empty path is refused before stat. stat follows links, so a link to a folder counts as a
// folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the save dialog would propose the file: the reporting folder when it exists, else
// SAVEDATA/ of the data root, under the form's default base name and the log's suffix.
std::string DefaultExportPath(const scan::AppContext& context, const results::ResultsGrid& grid, const results::LogInfo& info,
                              results::ExportType type, int sheet) {
  const SystemSettings& st = context.settings;
  // The reporting folder is used only if it exists as a folder at export time; otherwise SAVEDATA/
  // under the work folder is used.
  std::string folder = IsFolder(st.REPORTSENDFOLDER) ? st.REPORTSENDFOLDER
                                                     : context.WorkFolder("SAVEDATA/");
  // Adds the trailing slash needed to join the base name. An empty folder stays empty, which
  // leaves a relative file name.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string base = results::ExportDefaultBaseName(type, grid, sheet, info.searchId);
  // The path is folder + form base name + the log-derived name, with the extension of the export
  // type added.
  return results::AddExportExtension(folder + base + results::GetMakeLogFileName(info, st), type);
}

int RunExport(const GlobalOptions& options, scan::AppContext& context, const LogCommand& cmd, results::ResultsGrid& grid,
              const results::LogInfo& info, std::FILE* out, std::FILE* err) {
  const auto type = results::ExportTypeFromName(cmd.exportForm);
  // An empty or unknown --export value is reported here with the list of accepted forms.
  if (!type) {
    std::fprintf(err, "kensora-scan: unknown export form \"%s\" (xlsx, csv, html, xml, txt, plg)\n",
                 cmd.exportForm.c_str());
    return 2;
  }
  // Findings is the sheet when --sheet is absent or "findings"; any other word besides errors and
  // report is refused.
  int sheet = results::kFindingsSheet;
  if (cmd.sheet == "errors") {
    sheet = results::kErrorSheet;
  } else if (cmd.sheet == "report") {
    sheet = results::kReportSheet;
  } else if (!cmd.sheet.empty() && cmd.sheet != "findings") {
    std::fprintf(err, "kensora-scan: unknown sheet \"%s\" (findings, errors, report)\n",
                 cmd.sheet.c_str());
    return 2;
  }
  std::string path;
  bool started = false;
  // With --output the export runs without start-up: no data root, settings or single-instance
  // claim are needed.
  if (cmd.output.empty()) {
    // A nonzero status means StartCli has already printed its message and run the clean-up.
    if (const int status = StartCli(options, err, context)) return status;
    started = true;
    path = DefaultExportPath(context, grid, info, *type, sheet);
  } else {
    // The extension of the form is applied to a path the user gave as well.
    path = results::AddExportExtension(cmd.output, *type);
  }
  results::ExportRequest request{*type, sheet, path, cmd.log};
  const results::ExportOutcome written = results::ExportResults(grid, request);
  // The clean-up runs whether or not the export worked, and before the outcome is reported.
  if (started) app::EndProgramCleanup(context.dataRoot);
  if (!written.ok) {
    std::fprintf(err, "kensora-scan: the report was not written: %s\n", written.message.c_str());
    return 2;
  }
  // Only on success, so standard output holds just the one path line.
  std::fprintf(out, "%s\n", path.c_str());
  return 0;
}

int RunVerify(const LogCommand& cmd, results::ResultsGrid& grid, std::FILE* err) {
  // An empty --verify-date is not checked here and goes on to NormaliseSelfVerification as it is.
  if (!cmd.verifyDate.empty() && !results::IsVerificationDate(cmd.verifyDate)) {
    std::fprintf(err, "kensora-scan: not a date (yyyy/mm/dd): %s\n", cmd.verifyDate.c_str());
    return 2;
  }
  const results::SelfVerification entry =
      results::NormaliseSelfVerification(*cmd.verifyReason, cmd.verifyDate);
  std::string message;
  // Only a Failed outcome is an error; any other outcome gives 0 and prints nothing to out.
  if (results::RecordSelfVerification(grid, entry, cmd.log, &message) ==
      results::VerifyOutcome::Failed) {
    std::fprintf(err, "%s\n", message.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

// Writes every row as a line and the summary as the last line, then flushes so the whole listing
// is out before returning.
int RunOpenLog(const std::string& path, std::FILE* out, std::FILE* err) {
  results::ResultsGrid grid;
  const results::OpenLogResult opened = results::OpenSearchLog(path, grid);
  if (opened.status != results::LogOpenStatus::Ok) {
    std::fprintf(err, "%s\n", opened.message.c_str());
    return 2;
  }
  // The rendered lines carry no line end, so one is added after each.
  for (const std::string& line : results::RenderAllRows(grid)) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
  const std::string summary = results::RenderSummary(results::SummaryFromGrid(grid, path));
  std::fputs(summary.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
  return 0;
}

int RunOpenLogCommand(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                      std::FILE* err) {
  LogCommand cmd;
  // Option errors give 2 before the log file is touched.
  if (!ParseLogCommand(options.rest, cmd, err)) return 2;
  if (cmd.log.empty()) {
    std::fputs("kensora-scan: --open-log needs a FILE\n", err);
    return 2;
  }
  // Neither --export nor --verify: the plain listing, which opens the log itself.
  if (cmd.exportForm.empty() && !cmd.verifyReason) return RunOpenLog(cmd.log, out, err);
  // Refused before the log is opened, so nothing is written.
  if (!cmd.exportForm.empty() && cmd.verifyReason) {
    std::fputs("kensora-scan: --export and --verify are separate commands\n", err);
    return 2;
  }
  results::ResultsGrid grid;
  // Opened once and shared by whichever of verify or export follows; RunExport also gets the log's
  // info for the default file name.
  const results::OpenLogResult opened = results::OpenSearchLog(cmd.log, grid);
  if (opened.status != results::LogOpenStatus::Ok) {
    std::fprintf(err, "%s\n", opened.message.c_str());
    return 2;
  }
  if (cmd.verifyReason) return RunVerify(cmd, grid, err);
  return RunExport(options, context, cmd, grid, opened.info, out, err);
}

}  // namespace kensora::cli
