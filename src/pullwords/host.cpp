// pullwords-host: the surrogate process that runs the component for the
// program, one document per process, so that a filter that crashes, hangs or
// runs away with memory takes only this process down.
//
//   pullwords-host LIBRARY CLASS-ID FILE MAX-LENGTH
//
// Loads LIBRARY, creates the class, calls PullWords by name and writes one
// result frame to standard output: "PWR1", status (int32), text length in
// units (uint32), the UTF-16LE units, then the error record's description,
// identifier and source, each as a uint32 byte count and UTF-8 bytes.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pullwords/path_text.h"
#include "pullwords/pullwords_abi.h"

namespace {

using namespace pullwords;

constexpr HRESULT kModuleNotFound = static_cast<HRESULT>(0x8007007Eu);

std::string g_frame;

void Put32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) g_frame.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(const char* s) {
  const std::size_t n = s == nullptr ? 0 : std::strlen(s);
  Put32(static_cast<std::uint32_t>(n));
  g_frame.append(s == nullptr ? "" : s, n);
}

int Finish(HRESULT hr, const char16_t* text, std::uint32_t length, const PwErrorInfo* info) {
  g_frame = "PWR1";
  Put32(static_cast<std::uint32_t>(hr));
  Put32(text == nullptr ? 0 : length);
  for (std::uint32_t i = 0; text != nullptr && i < length; ++i) {
    g_frame.push_back(static_cast<char>(text[i] & 0xFF));
    g_frame.push_back(static_cast<char>(text[i] >> 8));
  }
  PutText(info ? info->description : nullptr);
  PutText(info ? info->guid : nullptr);
  PutText(info ? info->source : nullptr);
  const char* p = g_frame.data();
  std::size_t left = g_frame.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 3;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: pullwords-host LIBRARY CLASS-ID FILE MAX-LENGTH\n", stderr);
    return 2;
  }
  void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return Finish(kModuleNotFound, nullptr, 0, nullptr);
  auto getClass = reinterpret_cast<PwDllGetClassObjectFn>(::dlsym(lib, "DllGetClassObject"));
  auto getError = reinterpret_cast<PwGetErrorInfoFn>(::dlsym(lib, "PwGetErrorInfo"));
  auto freeString = reinterpret_cast<PwFreeStringFn>(::dlsym(lib, "PwFreeString"));
  auto length = reinterpret_cast<PwStringLengthFn>(::dlsym(lib, "PwStringLength"));
  if (!getClass || !getError || !freeString || !length) {
    return Finish(CO_E_SERVER_EXEC_FAILURE, nullptr, 0, nullptr);
  }

  void* factoryPtr = nullptr;
  HRESULT hr = getClass(argv[2], kIidIUnknown, &factoryPtr);
  if (Failed(hr) || factoryPtr == nullptr) return Finish(Failed(hr) ? hr : E_FAIL, nullptr, 0, nullptr);
  auto* factory = static_cast<PwClassFactory*>(factoryPtr);
  void* objectPtr = nullptr;
  hr = factory->vtbl->CreateInstance(factory, nullptr, kIidIDispatch, &objectPtr);
  factory->vtbl->Release(factory);
  if (Failed(hr) || objectPtr == nullptr) return Finish(Failed(hr) ? hr : E_FAIL, nullptr, 0, nullptr);
  auto* object = static_cast<PwTextExtractor*>(objectPtr);

  // Late-bound call: look the method up by name, then invoke it.
  std::int32_t dispId = 0;
  hr = object->vtbl->GetIDsOfNames(object, u"PullWords", &dispId);
  if (Failed(hr)) return Finish(hr, nullptr, 0, nullptr);
  const std::u16string fileName = PathToUtf16(argv[3]);
  char* end = nullptr;
  errno = 0;
  const long long max = std::strtoll(argv[4], &end, 10);
  if (errno != 0 || end == argv[4] || *end != '\0' || max < INT32_MIN || max > INT32_MAX) {
    return Finish(E_INVALIDARG, nullptr, 0, nullptr);
  }
  char16_t* text = nullptr;
  hr = object->vtbl->Invoke(object, dispId, fileName.c_str(), static_cast<std::int32_t>(max), &text);
  int rc;
  if (Failed(hr)) {
    PwErrorInfo info{};
    rc = Finish(hr, nullptr, 0, getError(&info) == S_OK ? &info : nullptr);
  } else {
    rc = Finish(hr, text, length(text), nullptr);
  }
  freeString(text);
  object->vtbl->Release(object);
  return rc;
}
