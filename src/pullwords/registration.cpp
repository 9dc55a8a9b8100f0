// Registry script of the component, for the folder-tree registry.
#include "pullwords/registration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

namespace pullwords {

namespace fs = std::filesystem;

namespace {

using Values = std::initializer_list<std::pair<const char*, std::string>>;

// Creates the key's folder and its parents, writes every value into values.tmp, then renames that
// file over "values", so a reader sees either the old set or the complete new one. A value holding
// CR or LF is refused because each value takes one line. Any stream or filesystem error also gives
// false. An empty list still creates the folder and an empty values file, which is how the
// Programmable key is written.
bool WriteKey(const fs::path& key, Values values) {
  std::error_code ec;
  fs::create_directories(key, ec);
  if (ec) return false;
  const fs::path tmp = key / "values.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& [name, value] : values) {
      if (value.find_first_of("\r\n") != std::string::npos) return false;
      out << name << '=' << value << '\n';
    }
    if (!out) return false;
  }
  fs::rename(tmp, key / "values", ec);
  return !ec;
}

// Errors are ignored, so removing a key that does not exist succeeds silently.
void RemoveKey(const fs::path& key) {
  std::error_code ec;
  fs::remove_all(key, ec);
}

}  // namespace

// Precedence: a non-empty KENSORA_COMPONENT_REGISTRY as given, then XDG_CONFIG_HOME only when it
// is an absolute path, then HOME. Example: with HOME=/home/u and neither other variable set, the
// result is /home/u/.config/kensora/components. With HOME unset, the path starts at /.config.
std::string RegistryRoot() {
  if (const char* r = std::getenv("KENSORA_COMPONENT_REGISTRY"); r != nullptr && *r != '\0') return r;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    return std::string(x) + "/kensora/components";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/kensora/components";
}

// Every key is attempted even after one fails; `ok` gathers the results, so a single failed write
// yields SELFREG_E_CLASS while the other keys stay written. An empty root or library path fails
// before anything is written.
HRESULT RegisterComponent(const std::string& rootText, const std::string& libraryPath,
                          const std::string& surrogatePath) {
  if (rootText.empty() || libraryPath.empty()) return SELFREG_E_CLASS;
  const fs::path root(rootText);
  const std::string cls = kClassDescription;
  bool ok = true;
  ok &= WriteKey(root / kProgId, {{"@", cls}});
  ok &= WriteKey(root / kProgId / "CLSID", {{"@", kClsid}});
  ok &= WriteKey(root / kVersionIndependentProgId, {{"@", cls}});
  ok &= WriteKey(root / kVersionIndependentProgId / "CLSID", {{"@", kClsid}});
  ok &= WriteKey(root / kVersionIndependentProgId / "CurVer", {{"@", kProgId}});

  const fs::path classKey = root / "CLSID" / kClsid;
  // Deleting the whole class key first drops any subkeys and values left by an earlier
  // registration that this one does not write again.
  RemoveKey(classKey);  // the class key is replaced when present
  // With a surrogate, the class key points to an AppID equal to the class identifier, and that
  // AppID key carries the surrogate's path as DllSurrogate.
  if (surrogatePath.empty()) {
    ok &= WriteKey(classKey, {{"@", cls}});
  } else {
    ok &= WriteKey(classKey, {{"@", cls}, {"AppID", kClsid}});
    ok &= WriteKey(root / "AppID" / kClsid, {{"@", kProjectName}, {"DllSurrogate", surrogatePath}});
  }
  ok &= WriteKey(classKey / "ProgID", {{"@", kProgId}});
  ok &= WriteKey(classKey / "VersionIndependentProgID", {{"@", kVersionIndependentProgId}});
  ok &= WriteKey(classKey / "Programmable", {});
  ok &= WriteKey(classKey / "InprocServer32", {{"@", libraryPath}, {"ThreadingModel", "Apartment"}});
  ok &= WriteKey(classKey / "TypeLib", {{"@", kLibId}});

  const fs::path lib = root / "TypeLib" / kLibId / kTypeLibVersion;
  ok &= WriteKey(lib, {{"@", kTypeLibDescription}});
  ok &= WriteKey(lib / "0" / "linux64", {{"@", libraryPath}});
  ok &= WriteKey(lib / "FLAGS", {{"@", "0"}});
  // The help folder is the library's folder. A bare library name has an empty parent, so an empty
  // value is written.
  ok &= WriteKey(lib / "HELPDIR", {{"@", fs::path(libraryPath).parent_path().string()}});
  const fs::path itf = root / "Interface" / kIid;
  ok &= WriteKey(itf, {{"@", kInterfaceDescription}});
  ok &= WriteKey(itf / "TypeLib", {{"@", kLibId}, {"Version", kTypeLibVersion}});
  return ok ? S_OK : SELFREG_E_CLASS;
}

// Removal failures are ignored, so the result is S_OK whenever the root is non-empty. The parent
// CLSID, AppID, TypeLib and Interface folders are left in place.
HRESULT UnregisterComponent(const std::string& rootText) {
  if (rootText.empty()) return SELFREG_E_CLASS;
  const fs::path root(rootText);
  RemoveKey(root / kProgId);
  RemoveKey(root / kVersionIndependentProgId);
  RemoveKey(root / "CLSID" / kClsid);
  RemoveKey(root / "AppID" / kClsid);
  RemoveKey(root / "TypeLib" / kLibId);
  RemoveKey(root / "Interface" / kIid);
  return S_OK;
}

}  // namespace pullwords
