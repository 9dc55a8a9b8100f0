/*
 * Runs the external 7z program and reads what it prints. RunSevenZip starts it from an argument
 * vector with the caller's time limit, stop flag and file-size cap, and folds the way the process
 * ended into a SevenZipEnd. SetArchiveExtract and GetArchiveListing build on it for expansion and
 * listing. ReadExpansionErrors sorts a failed expansion's error lines into refused links, locks,
 * truncation and other faults. ParseArchiveListing sums the member count and declared sizes of a
 * technical listing.
 */
#include "scan/seven_zip.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "platform/sandboxed_process.h"

namespace kensora::scan {

std::string FindSevenZip(const std::string& configured) {
  // An empty setting falls back to the name "7z"; the lookup itself is left to
  // platform::FindProgram.
  return platform::FindProgram(configured.empty() ? std::string("7z") : configured);
}

SevenZipResult RunSevenZip(const std::vector<std::string>& args, const SevenZipOptions& options,
                           bool captureOutput) {
  SevenZipResult result;
  const std::string program = FindSevenZip(options.program);
  // The default result has end Missing and exit code -1, so returning it unchanged reports that no
  // program was found.
  if (program.empty()) return result;  // Missing
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessLimits limits;
  limits.timeout = options.timeout;
  limits.stop = options.stop;
  limits.captureOutput = captureOutput;
  // Captured output is capped at 64 MiB (64 << 20 bytes); a run that prints more is reported below
  // as Crashed, the same as one ended by a signal.
  limits.maxOutputBytes = captureOutput ? (std::uint64_t{64} << 20) : 0;
  limits.maxFileBytes = options.maxFileBytes;
  const platform::ProcessResult run = platform::RunProcess(argv, limits);
  result.exitCode = run.exitCode;
  result.output = run.output;
  switch (run.end) {
    case platform::ProcessEnd::Exited:
      // Only exit code 0 counts as Ok; any other code, warnings included, is Failed and left to
      // ReadExpansionErrors to judge.
      result.end = run.exitCode == 0 ? SevenZipEnd::Ok : SevenZipEnd::Failed;
      break;
    case platform::ProcessEnd::TimedOut: result.end = SevenZipEnd::TimedOut; break;
    case platform::ProcessEnd::Stopped: result.end = SevenZipEnd::Stopped; break;
    case platform::ProcessEnd::FileTooLarge: result.end = SevenZipEnd::TooLarge; break;
    // A program that was found but could not be started is reported the same as one not found.
    case platform::ProcessEnd::StartFailed: result.end = SevenZipEnd::Missing; break;
    case platform::ProcessEnd::Signalled:
    case platform::ProcessEnd::OutputTooLarge: result.end = SevenZipEnd::Crashed; break;
  }
  return result;
}

std::vector<std::string> ExpansionArguments(const std::string& archive, const std::string& destination,
                                            const std::string& wildcard) {
  std::string dest = destination;
  if (dest.empty() || dest.back() != '/') dest.push_back('/');
  // A relative archive path gets "./" so a name beginning with "-" cannot be read as a switch;
  // absolute and empty paths pass unchanged. Example: ("a.zip", "/w", "*.xml") gives e ./a.zip
  // *.xml -aou -r0 -p -y -o/w/.
  const std::string arc = !archive.empty() && archive.front() != '/' ? "./" + archive : archive;
  std::vector<std::string> args{"e", arc};
  if (!wildcard.empty()) args.push_back(wildcard);
  for (const char* s : {"-aou", "-r0", "-p", "-y"}) args.emplace_back(s);
  args.push_back("-o" + dest);
  return args;
}

bool SetArchiveExtract(const std::string& archive, const std::string& destination,
                       const SevenZipOptions& options, SevenZipResult* detail) {
  SevenZipResult result;
  std::error_code ec;
  // If the destination cannot be created, 7z is not run; the default Missing result is copied to
  // detail and the call fails.
  std::filesystem::create_directories(destination, ec);
  if (!ec) {
    // Only the error messages, on standard output, for ReadExpansionErrors.
    std::vector<std::string> args = ExpansionArguments(archive, destination);
    for (const char* s : {"-bso0", "-bsp0", "-bse1"}) args.emplace_back(s);
    result = RunSevenZip(args, options, true);
  }
  if (detail != nullptr) *detail = result;
  return result.Succeeded();
}

ExpansionErrors ReadExpansionErrors(const std::string& output) {
  // "ERROR: <message> : <member>[ : <link target>]" per member, and the
  // archive's own errors as plain lines below "ERRORS:". Only the message part
  // is looked at, so that no member name can pass for a message.
  static constexpr std::string_view kError = "ERROR: ";
  static constexpr std::string_view kLink = "Dangerous link path was ignored";
  ExpansionErrors errors;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "ERRORS:" || line == "WARNINGS:") continue;
    // Member lines start with "ERROR: "; any other line left after the headers is an archive-level
    // message taken whole.
    const bool member = line.rfind(kError, 0) == 0;
    std::string message = member ? line.substr(kError.size()) : line;
    std::string name;
    if (member) {
      // Splits at the first " : ". Example: "ERROR: Dangerous link path was ignored : dir/ln :
      // ../x" gives that message and the name "dir/ln : ../x", from which the link branch keeps
      // "dir/ln".
      const std::size_t sep = message.find(" : ");
      if (sep != std::string::npos) {
        name = message.substr(sep + 3);
        message.resize(sep);
      }
    }
    // The branches are tested in order, and each line sets one flag at most. Archive-level lines
    // starting "There are data after" or "There are some data after" set nothing.
    if (member && message == kLink) {
      errors.refusedLinks.push_back(name.substr(0, name.find(" : ")));
    } else if (message.find("Wrong password") != std::string::npos ||
               message.find("encrypted") != std::string::npos) {
      errors.locked = true;
    } else if (message.rfind("Unexpected end of", 0) == 0 || (member && message == "Data Error")) {
      // An early end, or a compressed stream broken at some point: what came
      // before was written whole.
      errors.truncated = true;
    } else if (member || (message.rfind("There are data after", 0) != 0 &&
                          message.rfind("There are some data after", 0) != 0)) {
      errors.other = true;
    }
  }
  return errors;
}

void ParseArchiveListing(std::string_view listing, std::uint64_t* members, std::uint64_t* bytes) {
  *members = 0;
  *bytes = 0;
  // Entries follow the "----------" line; each has "Path = ", "Size = " and
  // "Folder = +" for folders.
  std::istringstream in{std::string(listing)};
  std::string line;
  bool entries = false;
  bool folder = false;
  bool inEntry = false;
  bool stream = false;  // a single compressed stream: no size to trust
  std::uint64_t size = 0;
  // Commits the entry being read when the next "Path = " line starts or the listing ends. Folders
  // add nothing, and a single stream counts its members but not their sizes.
  auto finish = [&] {
    if (inEntry && !folder) {
      // Example of the capped sum below: with UINT64_MAX - 10 already counted, a 20-byte member
      // leaves the total at UINT64_MAX.
      ++*members;
      // Declared sizes are the archive's word: a sum past 2^64 stays at the top
      // rather than wrapping round to a small, harmless-looking total.
      if (!stream) *bytes = size > UINT64_MAX - *bytes ? UINT64_MAX : *bytes + size;
    }
    inEntry = false;
    folder = false;
    size = 0;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines before the dashed separator, the archive's own "Path = " line included, are only
    // checked for a single-stream type; the first line starting with ten dashes switches to entry
    // parsing.
    if (!entries) {
      for (const char* type : {"Type = gzip", "Type = bzip2", "Type = xz", "Type = Z", "Type = lzma",
                               "Type = zstd"}) {
        if (line == type) stream = true;
      }
      entries = line.rfind("----------", 0) == 0;
      continue;
    }
    if (line.rfind("Path = ", 0) == 0) {
      finish();
      inEntry = true;
    } else if (line.rfind("Size = ", 0) == 0) {
      // A size that is not a number parses as 0.
      size = std::strtoull(line.c_str() + 7, nullptr, 10);
    } else if (line == "Folder = +" || line.rfind("Attributes = D", 0) == 0) {
      folder = true;
    }
  }
  finish();
}

bool GetArchiveListing(const std::string& archive, const SevenZipOptions& options,
                       std::uint64_t* members, std::uint64_t* bytes) {
  *members = 0;
  *bytes = 0;
  // The outputs were zeroed above, so a listing that fails returns false with 0 members and 0
  // bytes.
  const std::string arc = !archive.empty() && archive.front() != '/' ? "./" + archive : archive;
  const SevenZipResult r = RunSevenZip({"l", "-slt", "-p", "-y", arc}, options, true);
  if (!r.Succeeded()) return false;
  ParseArchiveListing(r.output, members, bytes);
  return true;
}

}  // namespace kensora::scan
