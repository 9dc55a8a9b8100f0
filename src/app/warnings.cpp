/*
 * Keeps one process-wide list of warning texts behind a single mutex: adding skips a text already
 * held, reading returns a copy, and clearing empties the list.
 */
#include "app/warnings.h"

#include <algorithm>
#include <mutex>

namespace kensora::app {
namespace {

std::mutex g_mutex;
std::vector<std::string>& Held() {
  static std::vector<std::string> held;
  return held;
}

}  // namespace

void AddStoredFileWarning(std::string text) {
  std::lock_guard lock(g_mutex);
  auto& held = Held();
  if (std::find(held.begin(), held.end(), text) == held.end()) held.push_back(std::move(text));
}

std::vector<std::string> StoredFileWarnings() {
  std::lock_guard lock(g_mutex);
  // The copy is made while the lock is held, so the caller can use it after other threads add or
  // clear.
  return Held();
}

void ClearStoredFileWarnings() {
  std::lock_guard lock(g_mutex);
  Held().clear();
}

}  // namespace kensora::app
