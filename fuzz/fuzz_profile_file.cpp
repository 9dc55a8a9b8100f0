// Fuzz target: profile files and the settings store over any file content. Reads
// of every kind must not fail; a value written must read back, and the settings
// load must end (with defaults for what it cannot take) whatever the file holds.
#include <cstdint>
#include <string>

#include "app/data_root.h"
#include "app/profile_file.h"
#include "app/settings_store.h"
#include "app/system_settings.h"
#include "fuzz_common.h"

using namespace kensora;
using namespace kensora::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::AsView(data, size);
  const std::string& root = fuzzing::ScratchFolder();
  const std::string file = root + "/PROFILE.INI";

  fuzzing::WriteWhole(file, bytes);
  for (const char* section : {"USER", "OPTION", "SETTING", "AUTO1", ""}) {
    for (const char* key : {"SHIMEI", "EXTEXCLEN", "TARGET1", "k"}) GetProfileString(file, section, key);
    GetProfileSection(file, section);
  }
  ParseSettingNumber(bytes);

  // A write changes one line and leaves the rest readable: the value reads back,
  // and after the key is deleted it is gone (a second line of the same key, which
  // a damaged file may hold, is then the one read).
  if (!WriteProfileString(file, "Fuzz", "Key", "value 1")) fuzzing::Broken("write refused");
  if (GetProfileString(file, "Fuzz", "Key") != "value 1") fuzzing::Broken("written value not read back");
  if (!DeleteProfileKey(file, "Fuzz", "Key")) fuzzing::Broken("delete refused");
  if (bytes.find("value 1") == std::string_view::npos &&
      GetProfileString(file, "Fuzz", "Key") == "value 1") {
    fuzzing::Broken("deleted value still read");
  }
  DeleteProfileSection(file, "USER");

  // The same bytes as the settings files of a data root, for one input in four:
  // the load reads every key and costs far more than the rest.
  if (size == 0 || data[0] % 4 != 0) return 0;
  for (const char* name : {"KENSORA.INI", kUserIni}) fuzzing::WriteWhole(root + "/" + name, bytes);
  SystemSettings settings;
  LoadSettings(DataRoot(root), settings);
  DescribeSettings(settings);
  return 0;
}
