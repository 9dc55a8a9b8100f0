// The unpacker (KVMDEX7Z): runs the 7z program with an argument vector, a time
// limit and the stop request, and expands archives into a work folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kensora::scan {

// Limits per top-level file, which the archive expansion needs so that an
// archive bomb cannot fill the disk or run for ever. The defaults follow a
// trusted scanner's (16 levels, 10,000 members) and allow more expanded bytes
// than its 100 MiB scan size, because every member of an office archive must
// be searched, not sampled: 1 GiB in all.
struct ArchiveLimits {
  int maxDepth = 16;                                 // nesting levels below the top-level file
  std::uint64_t maxMembers = 10000;                  // files expanded in all
  std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;  // bytes expanded in all
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};  // per 7z run
};

// What one top-level file has used of its limits so far.
struct ArchiveBudget {
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;
};

struct SevenZipOptions {
  std::string program;  // a path or a name on PATH; empty: "7z"
  std::chrono::milliseconds timeout{0};
  std::uint64_t maxFileBytes = 0;  // largest file the unpacker may write; 0: no limit
  const std::atomic<bool>* stop = nullptr;
};

enum class SevenZipEnd {
  Ok,          // exit code 0
  Failed,      // a non-zero exit code (damaged, encrypted, unknown format, any warning)
  Missing,     // no 7z program can be found
  TimedOut,    // ended after the time limit
  Stopped,     // ended because the search was stopped
  TooLarge,    // ended because a member grew past the size limit
  Crashed,     // ended by a signal
};

struct SevenZipResult {
  SevenZipEnd end = SevenZipEnd::Missing;
  int exitCode = -1;
  std::string output;  // standard output, when asked for
  bool Succeeded() const { return end == SevenZipEnd::Ok; }
};

// The 7z program to run: `configured` when it names one, else "7z" on PATH.
// Empty when none is found.
std::string FindSevenZip(const std::string& configured = {});

// Runs 7z with `args` (never through a shell).
SevenZipResult RunSevenZip(const std::vector<std::string>& args, const SevenZipOptions& options,
                           bool captureOutput = false);

// The arguments of an expansion: e, the archive, -aou, -r0, -p, -y,
// -o + destination (with its trailing "/"), then the optional wildcard. An
// archive path that could read as a switch is made "./"-relative.
std::vector<std::string> ExpansionArguments(const std::string& archive, const std::string& destination,
                                            const std::string& wildcard = {});

// SetArchiveExtract: expands every member of the archive into `destination`
// (created when missing) without member paths, renaming equal names, with an
// empty password and without questions. Success exactly when 7z ends with 0.
// The unpacker's error messages are kept in `detail->output`.
bool SetArchiveExtract(const std::string& archive, const std::string& destination,
                       const SevenZipOptions& options, SevenZipResult* detail = nullptr);

// What the error messages of a failed expansion say, so that an archive that
// is only cut short, or that holds links pointing out of the expansion folder,
// still has the members that were written searched.
struct ExpansionErrors {
  bool truncated = false;  // the archive or its compressed stream ends early or breaks off
  bool locked = false;     // an encrypted member or archive (wrong or empty password)
  bool other = false;      // any other error of a member or of the archive
  std::vector<std::string> refusedLinks;  // links the unpacker refused to write
  // Only links were refused; every other member was written.
  bool OnlyLinksRefused() const { return !refusedLinks.empty() && !truncated && !locked && !other; }
  // Cut short, but what could be read was written.
  bool OnlyTruncated() const { return truncated && !locked; }
};
ExpansionErrors ReadExpansionErrors(const std::string& output);

// The members an archive declares, from 7z's technical listing: their count
// and the sum of their sizes. False when the archive cannot be listed. A
// single compressed stream (gzip, bzip2, xz, compress) declares no size that can
// be trusted (gzip's is the broken trailer of a cut file, and modulo 4 GiB in
// any case), so its bytes are left to the unpacker's file-size limit.
bool GetArchiveListing(const std::string& archive, const SevenZipOptions& options,
                       std::uint64_t* members, std::uint64_t* bytes);

// The member count and size sum of a technical listing ("7z l -slt" output).
void ParseArchiveListing(std::string_view listing, std::uint64_t* members, std::uint64_t* bytes);

}  // namespace kensora::scan
