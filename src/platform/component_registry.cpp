/*
 * Finds and runs the text extraction component registered in a folder-tree registry.
 * FindComponentClass resolves a programmatic identifier through repeated ReadComponentKey calls to
 * a CLSID, its library, and the DllSurrogate of its optional AppID. CallPullWords resolves the
 * class first, then runs the surrogate as one limited child process with library, CLSID, file name
 * and maximum length as arguments. It then decodes the process output with ParseFrame. Process
 * endings and malformed output are mapped to the Windows-style status codes of the header.
 */
#include "platform/component_registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sandboxed_process.h"

namespace kensora::platform {

namespace {

// A missing name gives an empty string, so callers treat absent and empty values alike.
std::string Value(const std::map<std::string, std::string>& values, const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

// Reads four bytes at `at` as a little-endian unsigned value. The caller must make sure those four
// bytes exist.
std::uint32_t Get32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}

// Reads the surrogate's result frame; false when it is malformed.
bool ParseFrame(const std::string& f, PullWordsResult* r) {
  // The frame is laid out as "PWR1", a 32-bit status, a 32-bit count of UTF-16LE units, and the
  // units themselves. Then come description, guid and source, each as a 32-bit length followed by
  // that many bytes. All integers are little-endian.
  if (f.size() < 12 || f.compare(0, 4, "PWR1") != 0) return false;
  r->status = static_cast<std::int32_t>(Get32(f, 4));
  const std::uint64_t units = Get32(f, 8);
  std::size_t at = 12;
  // The count is held in 64 bits, so units * 2 cannot overflow. A count of 10 needs 20 bytes after
  // the 12-byte header.
  if (units * 2 > f.size() - at) return false;
  r->text.resize(units);
  for (std::uint64_t i = 0; i < units; ++i, at += 2) {
    r->text[i] = static_cast<char16_t>(static_cast<unsigned char>(f[at]) |
                                       (static_cast<unsigned char>(f[at + 1]) << 8));
  }
  std::string* texts[] = {&r->description, &r->guid, &r->source};
  for (std::string* t : texts) {
    if (f.size() - at < 4) return false;
    const std::size_t n = Get32(f, at);
    at += 4;
    // Each string length is checked against the bytes left, so a short frame fails instead of
    // being read past its end.
    if (n > f.size() - at) return false;
    t->assign(f, at, n);
    at += n;
  }
  return true;
}

}  // namespace

std::string ComponentRegistryRoot() {
  // A non-empty override wins. XDG_CONFIG_HOME is used only when it is an absolute path.
  if (const char* r = std::getenv("KENSORA_COMPONENT_REGISTRY"); r != nullptr && *r != '\0') return r;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    return std::string(x) + "/kensora/components";
  }
  const char* home = std::getenv("HOME");
  // With HOME unset, the root becomes "/.config/kensora/components".
  return std::string(home != nullptr ? home : "") + "/.config/kensora/components";
}

bool ReadComponentKey(const std::string& root, const std::string& key,
                      std::map<std::string, std::string>* values) {
  values->clear();
  // The map is cleared first, so a false result always leaves it empty. Keys holding ".." are
  // refused.
  if (root.empty() || key.empty() || key.find("..") != std::string::npos) return false;
  const std::filesystem::path dir = std::filesystem::path(root) / key;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return false;
  std::ifstream in(dir / "values", std::ios::binary);
  std::string line;
  // A key folder without a readable "values" file still returns true with an empty map. Lines
  // without "=", or starting with "=", are skipped, and a repeated name keeps its last value.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    (*values)[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

std::int32_t FindComponentClass(const std::string& progId, ComponentClass* out,
                                const std::string& root) {
  *out = ComponentClass{};
  out->progId = progId;
  std::map<std::string, std::string> v;
  // Each ReadComponentKey call clears v, so after this test v holds only the values of the CLSID
  // subkey.
  if (progId.empty() || progId.find('/') != std::string::npos || !ReadComponentKey(root, progId, &v) ||
      !ReadComponentKey(root, progId + "/CLSID", &v)) {
    return kInvalidClassString;
  }
  out->clsid = Value(v, "@");
  if (out->clsid.empty() || out->clsid.find('/') != std::string::npos) return kInvalidClassString;
  std::map<std::string, std::string> cls;
  // cls keeps the class key's own values for the AppID lookup, while v is refilled with the
  // InprocServer32 values.
  if (!ReadComponentKey(root, "CLSID/" + out->clsid, &cls) ||
      !ReadComponentKey(root, "CLSID/" + out->clsid + "/InprocServer32", &v)) {
    return kClassNotRegistered;
  }
  out->library = Value(v, "@");
  if (out->library.empty()) return kClassNotRegistered;
  const std::string appId = Value(cls, "AppID");
  // The AppID is optional. When it is missing, malformed or unreadable, surrogate stays empty.
  if (!appId.empty() && appId.find('/') == std::string::npos &&
      ReadComponentKey(root, "AppID/" + appId, &v)) {
    out->surrogate = Value(v, "DllSurrogate");
  }
  return kStatusOk;
}

PullWordsResult CallPullWords(const std::string& progId, const std::string& fileName,
                              std::int32_t maxLength, const ExtractionLimits& limits,
                              const std::string& root) {
  PullWordsResult result;
  ComponentClass cls;
  result.status = FindComponentClass(progId, &cls, root);
  if (result.status != kStatusOk) return result;
  if (cls.surrogate.empty()) {
    result.status = kServerExecFailure;  // the component is only run out of process
    return result;
  }
  ProcessLimits pl;
  pl.timeout = limits.timeout;
  pl.memoryBytes = limits.memoryBytes;
  pl.stop = limits.stop;
  pl.captureOutput = true;
  // The text (two bytes a unit, one buffer over the limit at most) and the record.
  pl.maxOutputBytes = maxLength > 0 ? 2 * (static_cast<std::uint64_t>(maxLength) + 8192) + 65536
                                    : limits.memoryBytes;
  const ProcessResult run =
      RunProcess({cls.surrogate, cls.library, cls.clsid, fileName, std::to_string(maxLength)}, pl);
  switch (run.end) {
    case ProcessEnd::TimedOut: result.status = kTimeout; return result;
    case ProcessEnd::Stopped: result.status = kAborted; return result;
    case ProcessEnd::StartFailed: result.status = kServerExecFailure; return result;
    case ProcessEnd::Signalled:
    case ProcessEnd::OutputTooLarge:
    case ProcessEnd::FileTooLarge: result.status = kServerFault; return result;
    case ProcessEnd::Exited: break;
  }
  // Unreadable output discards anything partly parsed. A clean exit counts as a server fault; any
  // other exit code counts as an execution failure.
  if (!ParseFrame(run.output, &result)) {
    result = PullWordsResult{};
    result.status = run.exitCode == 0 ? kServerFault : kServerExecFailure;
    return result;
  }
  // A failing status keeps the error-information strings but drops any text.
  if (result.status < 0) result.text.clear();
  return result;
}

}  // namespace kensora::platform
