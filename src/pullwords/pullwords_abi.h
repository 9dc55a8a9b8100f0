// Binary interface of the PullWords component.
//
// The component is a shared library that links nothing of the program. The
// program never links it either: it reads the component registry, loads the
// library at run time (inside a surrogate process) and reaches the object
// through the C entry points below, the same way an in-process server is
// reached through its exported functions and interface tables.
//
// This header is plain C-compatible data: both sides include it, neither side
// gets code from it.
#pragma once

#include <cstdint>

namespace pullwords {

using HRESULT = std::int32_t;

// Status codes (values as in the Windows headers, so logs and traces compare).
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// Filter statuses.
inline constexpr HRESULT FILTER_E_END_OF_CHUNKS = static_cast<HRESULT>(0x80041700u);
inline constexpr HRESULT FILTER_E_NO_MORE_TEXT = static_cast<HRESULT>(0x80041701u);
inline constexpr HRESULT FILTER_E_NO_MORE_VALUES = static_cast<HRESULT>(0x80041702u);
inline constexpr HRESULT FILTER_E_ACCESS = static_cast<HRESULT>(0x80041703u);
inline constexpr HRESULT FILTER_E_NO_TEXT = static_cast<HRESULT>(0x80041705u);
inline constexpr HRESULT FILTER_E_NO_VALUES = static_cast<HRESULT>(0x80041706u);
inline constexpr HRESULT FILTER_E_EMBEDDING_UNAVAILABLE = static_cast<HRESULT>(0x80041707u);
inline constexpr HRESULT FILTER_E_LINK_UNAVAILABLE = static_cast<HRESULT>(0x80041708u);
inline constexpr HRESULT FILTER_S_LAST_TEXT = 0x00041709;
inline constexpr HRESULT FILTER_E_PASSWORD = static_cast<HRESULT>(0x8004170Bu);
inline constexpr HRESULT FILTER_E_UNKNOWNFORMAT = static_cast<HRESULT>(0x8004170Cu);

inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Identity of the component.
inline constexpr const char* kProgId = "PullWords.TextExtractor.1";
inline constexpr const char* kVersionIndependentProgId = "PullWords.TextExtractor";
inline constexpr const char* kClassDescription = "TextExtractor Class";
inline constexpr const char* kClsid = "{E5070C86-C142-4199-B17B-5AA76CBA3BF2}";
inline constexpr const char* kIid = "{0983E2B2-3728-4ACA-A98C-B1AFB4589E16}";
inline constexpr const char* kInterfaceDescription = "ITextExtractor Interface";
inline constexpr const char* kLibId = "{B0CC2CCA-2C86-473b-86DB-7DCC501F4934}";
inline constexpr const char* kTypeLibDescription = "PullWords 1.0 Type Library";
inline constexpr const char* kTypeLibVersion = "1.0";
inline constexpr const char* kModuleDescription = "PullWords Module";
inline constexpr const char* kFileVersion = "1.0.0.1";
inline constexpr const char* kProjectName = "PullWords";
inline constexpr const char* kMethodName = "PullWords";
inline constexpr std::int32_t kPullWordsDispId = 1;
inline constexpr const char* kIidIDispatch = "{00020400-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr const char* kIidISupportErrorInfo = "{DF0B3D60-548F-101B-8E65-08002B2BD119}";

}  // namespace pullwords

extern "C" {

struct PwTextExtractor;

// Interface table of the object. `QueryInterface` answers ITextExtractor,
// IDispatch (the same table: name lookup and invocation are its last two
// entries), ISupportErrorInfo and IUnknown; identifiers are registry-format
// GUID texts.
struct PwTextExtractorVtbl {
  std::int32_t (*QueryInterface)(PwTextExtractor* self, const char* iid, void** out);
  std::uint32_t (*AddRef)(PwTextExtractor* self);
  std::uint32_t (*Release)(PwTextExtractor* self);
  // ITextExtractor::PullWords. `fileName` is a null-terminated UTF-16 text
  // (bytes of a path that are not UTF-8 travel as U+DC80..U+DCFF, see
  // pullwords/path_text.h); `*fileText` receives a counted text (length from
  // PwStringLength) to be freed by PwFreeString of the same library.
  std::int32_t (*PullWords)(PwTextExtractor* self, const char16_t* fileName,
                            std::int32_t maxLength, char16_t** fileText);
  // IDispatch: name lookup ("PullWords" -> 1, any case) and invocation of a
  // dispatch identifier with the method's arguments.
  std::int32_t (*GetIDsOfNames)(PwTextExtractor* self, const char16_t* name, std::int32_t* dispId);
  std::int32_t (*Invoke)(PwTextExtractor* self, std::int32_t dispId, const char16_t* fileName,
                         std::int32_t maxLength, char16_t** fileText);
  // ISupportErrorInfo: S_OK for ITextExtractor, S_FALSE for any other interface.
  std::int32_t (*InterfaceSupportsErrorInfo)(PwTextExtractor* self, const char* iid);
};

struct PwTextExtractor {
  const PwTextExtractorVtbl* vtbl;
};

// The error-information record of the calling thread, as the last failing
// call left it. Texts are UTF-8 copies owned by the library and valid until the
// thread's next call; `guid` is the class identifier of the failing class.
struct PwErrorInfo {
  const char* description;
  const char* guid;
  const char* source;
};

// Exported entry points.
typedef std::int32_t (*PwDllGetClassObjectFn)(const char* clsid, const char* iid, void** out);
typedef std::int32_t (*PwDllCanUnloadNowFn)();
typedef std::int32_t (*PwDllRegisterServerFn)();
typedef std::int32_t (*PwDllUnregisterServerFn)();
// Returns S_OK and fills `out` when the thread holds an error record (and
// clears it), S_FALSE when it holds none.
typedef std::int32_t (*PwGetErrorInfoFn)(PwErrorInfo* out);
typedef void (*PwFreeStringFn)(char16_t* text);
typedef std::uint32_t (*PwStringLengthFn)(const char16_t* text);

// The class object handed out by DllGetClassObject.
struct PwClassFactory;
struct PwClassFactoryVtbl {
  std::uint32_t (*AddRef)(PwClassFactory* self);
  std::uint32_t (*Release)(PwClassFactory* self);
  // `outer` is the controlling object when aggregated (may be null); with an
  // outer object only IUnknown may be asked for.
  std::int32_t (*CreateInstance)(PwClassFactory* self, void* outer, const char* iid, void** out);
  std::int32_t (*LockServer)(PwClassFactory* self, std::int32_t lock);
};
struct PwClassFactory {
  const PwClassFactoryVtbl* vtbl;
};

}  // extern "C"
