// Condition set benchmark: a stored set with N file targets read back, once through
// the set reader (the file read once) and once key by key (the file read per key, as
// a single GetProfileString does), to show what reading once saves.
//
// Usage: condition_set_bench [--files N]   (default 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/data_root.h"
#include "app/profile_file.h"
#include "autorun/auto_run.h"

using namespace kensora;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  int files = 10000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[++i]);
  }
  std::string root = (std::filesystem::temp_directory_path() / "kensora-bench-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return 1;
  const app::DataRoot dataRoot(root);
  autorun::StoredConditions c;
  c.fileMode = true;
  for (int k = 1; k <= files; ++k) c.files.push_back("/data/顧客/" + std::to_string(k) + ".txt");
  if (!autorun::StoreConditionSet(dataRoot, "AUTO1", autorun::BuildConditionText(c))) return 1;

  auto t0 = Clock::now();
  const autorun::StoredConditions r = autorun::ApplyStoredConditions(dataRoot, "AUTO1");
  const double once = std::chrono::duration<double>(Clock::now() - t0).count();

  t0 = Clock::now();
  const std::string ini = dataRoot.WorkFolder(autorun::kAutoIniName);
  std::size_t perKey = 0;
  for (int k = 1; k <= files; ++k) {
    if (!app::GetProfileString(ini, "AUTO1", "ファイル" + std::to_string(k)).empty()) ++perKey;
  }
  const double each = std::chrono::duration<double>(Clock::now() - t0).count();

  std::printf("targets %d: read once %.3f s (%zu read back), read per key %.3f s (%zu)\n", files,
              once, r.files.size(), each, perKey);
  std::filesystem::remove_all(root);
  return r.files.size() == static_cast<std::size_t>(files) ? 0 : 1;
}
