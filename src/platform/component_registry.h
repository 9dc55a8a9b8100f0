// The component registry and the program's side of the text extraction
// component: finding a class by its programmatic identifier, and calling the
// component's PullWords method through its surrogate process.
//
// The registry is a folder tree, one folder per key, a key's values in the
// file "values" inside it ("name=value" lines, "@" the default value). Its
// root is $KENSORA_COMPONENT_REGISTRY, else $XDG_CONFIG_HOME/kensora/components,
// else ~/.config/kensora/components.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace kensora::platform {

// Status codes of component calls (Windows values).
inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusFalse = 1;
inline constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154u);  // REGDB_E_CLASSNOTREG
inline constexpr std::int32_t kInvalidClassString = static_cast<std::int32_t>(0x800401F3u);  // CO_E_CLASSSTRING
inline constexpr std::int32_t kServerExecFailure = static_cast<std::int32_t>(0x80080005u);   // CO_E_SERVER_EXEC_FAILURE
inline constexpr std::int32_t kServerFault = static_cast<std::int32_t>(0x80010105u);         // RPC_E_SERVERFAULT
inline constexpr std::int32_t kTimeout = static_cast<std::int32_t>(0x800705B4u);             // ERROR_TIMEOUT
inline constexpr std::int32_t kAborted = static_cast<std::int32_t>(0x80004004u);             // E_ABORT

std::string ComponentRegistryRoot();

// The values of one key ("CLSID/{...}/InprocServer32"); false when the key is missing.
bool ReadComponentKey(const std::string& root, const std::string& key,
                      std::map<std::string, std::string>* values);

struct ComponentClass {
  std::string progId;
  std::string clsid;
  std::string library;    // InprocServer32
  std::string surrogate;  // DllSurrogate of the class's AppID (may be empty)
};

// Resolves a programmatic identifier. kStatusOk, kInvalidClassString (no such
// identifier) or kClassNotRegistered (class key or library entry missing).
std::int32_t FindComponentClass(const std::string& progId, ComponentClass* out,
                                const std::string& root = ComponentRegistryRoot());

// Limits of one extraction: a document whose filter runs longer, grows past
// the memory limit or crashes fails alone.
struct ExtractionLimits {
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::uint64_t memoryBytes = std::uint64_t{2} << 30;
  const std::atomic<bool>* stop = nullptr;
};

struct PullWordsResult {
  std::int32_t status = kServerExecFailure;  // S_OK, S_FALSE or a failure
  std::u16string text;
  // The error-information record of a failing call (may be empty).
  std::string description;
  std::string guid;
  std::string source;
  bool Succeeded() const { return status >= 0; }
};

// Creates the class registered for `progId` (in its surrogate process, one
// process per call) and calls PullWords(fileName, maxLength) by name.
PullWordsResult CallPullWords(const std::string& progId, const std::string& fileName,
                              std::int32_t maxLength, const ExtractionLimits& limits = {},
                              const std::string& root = ComponentRegistryRoot());

}  // namespace kensora::platform
