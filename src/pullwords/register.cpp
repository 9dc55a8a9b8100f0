// pullwords-register: registers or unregisters a component library in the
// component registry by calling its own registration entry point.
//
//   pullwords-register [-u|--unregister] [--quiet] [LIBRARY]
//
// LIBRARY defaults to libPullWords.so next to this program.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "pullwords/pullwords_abi.h"

namespace {

// Builds the default library path from the folder of the running program, read through the
// /proc/self/exe link. readlink does not terminate its text, so the returned count sizes the
// string. Example: /opt/k/bin/pullwords-register gives /opt/k/bin/libPullWords.so. When the link
// cannot be read, the bare name is returned and dlopen looks it up in the library search path.
std::string DefaultLibrary() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libPullWords.so";
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + "libPullWords.so";
}

}  // namespace

// Exit statuses: 2 for a usage error, 3 when the library does not load, 4 when the entry point is
// missing, 5 when it returns a failing status, and 0 on success.
int main(int argc, char** argv) {
  bool unregister = false;
  bool quiet = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-u" || a == "/u" || a == "--unregister") {
      unregister = true;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (library.empty() && !a.empty() && a[0] != '-') {
      library = a;
    } else {
      std::fputs("usage: pullwords-register [-u|--unregister] [--quiet] [LIBRARY]\n", stderr);
      return 2;
    }
  }
  if (library.empty()) library = DefaultLibrary();
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved dependencies fails
  // here with the dlerror text rather than at the first call.
  void* lib = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "pullwords-register: cannot load %s: %s\n", library.c_str(), ::dlerror());
    return 3;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<PwDllRegisterServerFn>(::dlsym(lib, entry));
  if (fn == nullptr) {
    std::fprintf(stderr, "pullwords-register: %s has no entry point %s\n", library.c_str(), entry);
    return 4;
  }
  const pullwords::HRESULT hr = fn();
  if (pullwords::Failed(hr)) {
    std::fprintf(stderr, "pullwords-register: %s failed (0x%08x)\n", entry, static_cast<unsigned>(hr));
    return 5;
  }
  if (!quiet) std::printf("%s in %s succeeded.\n", entry, library.c_str());
  return 0;
}
