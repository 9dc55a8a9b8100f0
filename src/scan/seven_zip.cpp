#include "scan/seven_zip.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/sandboxed_process.h"

namespace kensora::scan {

std::string FindSevenZip(const std::string& configured) {
  return platform::FindProgram(configured.empty() ? std::string("7z") : configured);
}

SevenZipResult RunSevenZip(const std::vector<std::string>& args, const SevenZipOptions& options,
                           bool captureOutput) {
  SevenZipResult result;
  const std::string program = FindSevenZip(options.program);
  if (program.empty()) return result;  // Missing
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessLimits limits;
  limits.timeout = options.timeout;
  limits.stop = options.stop;
  limits.captureOutput = captureOutput;
  limits.maxOutputBytes = captureOutput ? (std::uint64_t{64} << 20) : 0;
  limits.maxFileBytes = options.maxFileBytes;
  const platform::ProcessResult run = platform::RunProcess(argv, limits);
  result.exitCode = run.exitCode;
  result.output = run.output;
  switch (run.end) {
    case platform::ProcessEnd::Exited:
      result.end = run.exitCode == 0 ? SevenZipEnd::Ok : SevenZipEnd::Failed;
      break;
    case platform::ProcessEnd::TimedOut: result.end = SevenZipEnd::TimedOut; break;
    case platform::ProcessEnd::Stopped: result.end = SevenZipEnd::Stopped; break;
    case platform::ProcessEnd::FileTooLarge: result.end = SevenZipEnd::TooLarge; break;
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
  std::filesystem::create_directories(destination, ec);
  if (!ec) result = RunSevenZip(ExpansionArguments(archive, destination), options);
  if (detail != nullptr) *detail = result;
  return result.Succeeded();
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
  std::uint64_t size = 0;
  auto finish = [&] {
    if (inEntry && !folder) {
      ++*members;
      // Declared sizes are the archive's word: a sum past 2^64 stays at the top
      // rather than wrapping round to a small, harmless-looking total.
      *bytes = size > UINT64_MAX - *bytes ? UINT64_MAX : *bytes + size;
    }
    inEntry = false;
    folder = false;
    size = 0;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!entries) {
      entries = line.rfind("----------", 0) == 0;
      continue;
    }
    if (line.rfind("Path = ", 0) == 0) {
      finish();
      inEntry = true;
    } else if (line.rfind("Size = ", 0) == 0) {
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
  const std::string arc = !archive.empty() && archive.front() != '/' ? "./" + archive : archive;
  const SevenZipResult r = RunSevenZip({"l", "-slt", "-p", "-y", arc}, options, true);
  if (!r.Succeeded()) return false;
  ParseArchiveListing(r.output, members, bytes);
  return true;
}

}  // namespace kensora::scan
