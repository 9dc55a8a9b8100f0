// pullwords-regsvr: registers or unregisters a component library in the
// component registry by calling its own registration entry point.
//
//   pullwords-regsvr [-u] LIBRARY
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "pullwords/pullwords_abi.h"

// -u or /u may appear anywhere, and exactly one library path is required. No path, or a second
// non-option argument, clears `library` and leads to the usage message. There is no default
// library and no quiet switch.
int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) {
      unregister = true;
    } else if (library == nullptr) {
      library = argv[i];
    } else {
      library = nullptr;
      break;
    }
  }
  if (library == nullptr) {
    std::fputs("usage: pullwords-regsvr [-u] LIBRARY\n", stderr);
    return 2;
  }
  // A path without a slash is looked up by dlopen in the library search path, not in the current
  // folder.
  void* lib = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "pullwords-regsvr: cannot load %s: %s\n", library, ::dlerror());
    return 3;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<PwDllRegisterServerFn>(::dlsym(lib, entry));
  if (fn == nullptr) {
    std::fprintf(stderr, "pullwords-regsvr: %s has no entry point %s\n", library, entry);
    return 4;
  }
  // Exit statuses: 2 for usage, 3 for load failure, 4 for a missing entry point, 5 for a failing
  // status. The status is printed as its unsigned bit pattern, so SELFREG_E_CLASS shows as
  // 0x80040201.
  const pullwords::HRESULT hr = fn();
  if (pullwords::Failed(hr)) {
    std::fprintf(stderr, "pullwords-regsvr: %s failed (0x%08x)\n", entry, static_cast<unsigned>(hr));
    return 5;
  }
  std::printf("%s in %s succeeded.\n", entry, library);
  return 0;
}
