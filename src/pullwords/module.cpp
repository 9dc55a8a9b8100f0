// The component's exported entry points: class object, object creation and
// lifetime, the object's interface table (ITextExtractor, IDispatch,
// ISupportErrorInfo), the error-information record and self-registration.
#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "pullwords/path_text.h"
#include "pullwords/pullwords_abi.h"
#include "pullwords/registration.h"
#include "pullwords/text_extractor.h"

// Makes the unmangled entry points visible so that dlsym in the host finds them by name.
#define PW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace pullwords;

// Counts live objects and outstanding LockServer locks; DllCanUnloadNow reports S_OK only when
// both are zero.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Compares identifiers without regard to case; a null a never matches, while b must not be null.
bool SameGuid(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

void TraceToStderr(const char* line) { std::fputs(line, stderr); }

// face must stay the first member, because Self casts a face pointer straight back to its Object.
// refs starts at 1 for the creation reference that CreateInstance drops.
struct Object {
  PwTextExtractor face;
  std::atomic<std::uint32_t> refs{1};
  TextExtractor impl;
};

Object* Self(PwTextExtractor* p) { return reinterpret_cast<Object*>(p); }

// Counted UTF-16 text: a 32-bit length before the units, a zero unit after.
char16_t* AllocString(const std::u16string& s) {
  // For a two-unit string this allocates 4 + 3 * 2 = 10 bytes and returns the address just after
  // the length, which PwStringLength and PwFreeString step back from.
  void* block = std::malloc(sizeof(std::uint32_t) + (s.size() + 1) * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(s.size());
  char16_t* text = reinterpret_cast<char16_t*>(static_cast<std::uint32_t*>(block) + 1);
  std::memcpy(text, s.data(), s.size() * sizeof(char16_t));
  text[s.size()] = 0;
  return text;
}

std::uint32_t AddRef(PwTextExtractor* p) { return ++Self(p)->refs; }

std::uint32_t Release(PwTextExtractor* p) {
  const std::uint32_t left = --Self(p)->refs;
  if (left == 0) {
    delete Self(p);
    --g_objects;
  }
  return left;
}

std::int32_t QueryInterface(PwTextExtractor* p, const char* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // All four interfaces answer with the same pointer and one added reference, since one table
  // serves them all.
  if (SameGuid(iid, kIid) || SameGuid(iid, kIidIDispatch) || SameGuid(iid, kIidIUnknown) ||
      SameGuid(iid, kIidISupportErrorInfo)) {
    AddRef(p);
    *out = p;
    return S_OK;
  }
  return E_NOINTERFACE;
}

std::int32_t CallPullWords(PwTextExtractor* p, const char16_t* fileName, std::int32_t maxLength,
                           char16_t** fileText) {
  if (fileName == nullptr || fileText == nullptr) return E_POINTER;
  *fileText = nullptr;
  if (*fileName == 0) return E_INVALIDARG;
  // Clearing first means PwGetErrorInfo reports only a failure from this call.
  ClearErrorRecord();
  std::u16string text;
  const std::string path = PathFromUtf16(std::u16string(fileName));
  const HRESULT hr = Self(p)->impl.PullWords(path.c_str(), maxLength, &text);
  if (Failed(hr)) return hr;
  *fileText = AllocString(text);
  if (*fileText == nullptr) {
    SetErrorRecord("Unexpected exception");
    return E_FAIL;
  }
  return hr;
}

std::int32_t GetIDsOfNames(PwTextExtractor*, const char16_t* name, std::int32_t* dispId) {
  if (name == nullptr || dispId == nullptr) return E_POINTER;
  // Matches exactly, ignoring ASCII case. A unit above 0x7F or a mismatch stops the loop early,
  // and only a name that ends at the same index as kMethodName gets kPullWordsDispId.
  const char* expected = kMethodName;
  std::size_t i = 0;
  for (; name[i] != 0 && expected[i] != '\0'; ++i) {
    const char16_t c = name[i];
    if (c > 0x7F || std::tolower(static_cast<int>(c)) != std::tolower(expected[i])) break;
  }
  if (name[i] == 0 && expected[i] == '\0') {
    *dispId = kPullWordsDispId;
    return S_OK;
  }
  *dispId = -1;  // DISPID_UNKNOWN
  return DISP_E_UNKNOWNNAME;
}

std::int32_t Invoke(PwTextExtractor* p, std::int32_t dispId, const char16_t* fileName,
                    std::int32_t maxLength, char16_t** fileText) {
  if (dispId != kPullWordsDispId) return DISP_E_MEMBERNOTFOUND;
  return CallPullWords(p, fileName, maxLength, fileText);
}

std::int32_t InterfaceSupportsErrorInfo(PwTextExtractor*, const char* iid) {
  return SameGuid(iid, kIid) ? S_OK : S_FALSE;
}

const PwTextExtractorVtbl kVtbl = {&QueryInterface, &AddRef,  &Release,
                                   &CallPullWords,  &GetIDsOfNames, &Invoke,
                                   &InterfaceSupportsErrorInfo};

// The class object is a static that is never freed, so its counts are fixed values.
std::uint32_t FactoryAddRef(PwClassFactory*) { return 2; }   // the class object is static
std::uint32_t FactoryRelease(PwClassFactory*) { return 1; }

std::int32_t CreateInstance(PwClassFactory*, void* outer, const char* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
  Object* obj = new (std::nothrow) Object{};
  if (obj == nullptr) return E_OUTOFMEMORY;
  obj->face.vtbl = &kVtbl;
  // The trace hook is installed on each creation while PULLWORDS_TRACE is set in the environment.
  if (std::getenv("PULLWORDS_TRACE") != nullptr) SetTraceFunction(&TraceToStderr);
  ++g_objects;
  // If QueryInterface fails, refs goes from 1 to 0 in the Release below, the object is deleted and
  // g_objects returns to its old value. On success the caller holds the only reference.
  const std::int32_t hr = QueryInterface(&obj->face, iid, out);
  Release(&obj->face);  // drops the creation reference; QueryInterface holds its own
  return hr;
}

std::int32_t LockServer(PwClassFactory*, std::int32_t lock) {
  if (lock) {
    ++g_locks;
  } else {
    --g_locks;
  }
  return S_OK;
}

const PwClassFactoryVtbl kFactoryVtbl = {&FactoryAddRef, &FactoryRelease, &CreateInstance,
                                         &LockServer};
PwClassFactory g_factory{&kFactoryVtbl};

// Per-thread storage keeps the strings alive after PwGetErrorInfo returns; the pointers it hands
// out stay valid until the next successful call on the same thread.
thread_local ErrorRecord t_lastError;

std::string ModulePath() {
  Dl_info info{};
  // Asking dladdr about a function of this library yields the library's own file. The canonical
  // path is preferred, and the raw name is kept when canonicalising fails.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const auto p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

}  // namespace

PW_EXPORT std::int32_t DllGetClassObject(const char* clsid, const char* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!SameGuid(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  *out = &g_factory;
  return S_OK;
}

PW_EXPORT std::int32_t DllCanUnloadNow() {
  return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

PW_EXPORT std::int32_t DllRegisterServer() {
  const std::string library = ModulePath();
  if (library.empty()) return SELFREG_E_CLASS;
  // The host is registered only when pullwords-host is a regular file beside the library;
  // otherwise an empty host path is passed.
  const std::filesystem::path host = std::filesystem::path(library).parent_path() / "pullwords-host";
  std::error_code ec;
  const bool hasHost = std::filesystem::is_regular_file(host, ec);
  return RegisterComponent(RegistryRoot(), library, hasHost ? host.string() : std::string());
}

PW_EXPORT std::int32_t DllUnregisterServer() { return UnregisterComponent(RegistryRoot()); }

PW_EXPORT std::int32_t PwGetErrorInfo(PwErrorInfo* out) {
  if (out == nullptr) return E_POINTER;
  ErrorRecord r = TakeErrorRecord();
  // Returns S_FALSE with out untouched when no record is pending.
  if (!r.set) return S_FALSE;
  t_lastError = std::move(r);
  out->description = t_lastError.description.c_str();
  out->guid = t_lastError.guid.c_str();
  out->source = t_lastError.source.c_str();
  return S_OK;
}

PW_EXPORT void PwFreeString(char16_t* text) {
  if (text != nullptr) std::free(reinterpret_cast<std::uint32_t*>(text) - 1);
}

PW_EXPORT std::uint32_t PwStringLength(const char16_t* text) {
  return text == nullptr ? 0 : *(reinterpret_cast<const std::uint32_t*>(text) - 1);
}
