// An insertion-ordered set of unique text keys (the lookup sets of the lists and the
// path sets handed between windows). Membership is exact.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kensora::rules {

class KeySet {
 public:
  // Adds the key unless present; returns true when it was new.
  bool Add(const std::string& key) {
    if (!index_.insert(key).second) return false;
    keys_.push_back(key);
    return true;
  }
  bool Contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }
  bool Remove(const std::string& key) {
    if (index_.erase(key) == 0) return false;
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (*it == key) {
        keys_.erase(it);
        break;
      }
    }
    return true;
  }
  void Clear() {
    keys_.clear();
    index_.clear();
  }
  bool Empty() const { return keys_.empty(); }
  std::size_t Size() const { return keys_.size(); }
  const std::vector<std::string>& Keys() const { return keys_; }
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

 private:
  std::vector<std::string> keys_;
  std::unordered_set<std::string> index_;
};

}  // namespace kensora::rules
