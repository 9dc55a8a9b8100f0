#include "detect/fast_literals.h"

#include <hs/hs.h>

#include <array>
#include <cstring>
#include <functional>
#include <mutex>

namespace kensora::detect {

LiteralSet::LiteralSet(std::vector<std::string> patterns, std::vector<uint32_t> ids) {
  for (std::size_t i = 0; i < patterns.size() && i < ids.size(); ++i) {
    if (patterns[i].empty()) continue;
    patterns_.push_back(std::move(patterns[i]));
    ids_.push_back(ids[i]);
  }
  if (patterns_.empty()) return;
  std::vector<const char*> exprs;
  std::vector<std::size_t> lens;
  std::vector<unsigned> hsIds;  // index into patterns_
  leadingZeros_.assign(patterns_.size(), 0);
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const std::string& p = patterns_[i];
    if (p.size() == 1) {
      single_.push_back(i);
      continue;
    }
    const std::size_t zeros = p.find_first_not_of('\0');
    if (zeros == std::string::npos || p.size() - zeros < 2) {
      plain_.push_back(i);
      continue;
    }
    leadingZeros_[i] = static_cast<uint32_t>(zeros);
    exprs.push_back(p.data() + zeros);
    lens.push_back(p.size() - zeros);
    hsIds.push_back(static_cast<unsigned>(i));
  }
  if (exprs.empty()) return;
  // Filler literals bring a small set up to the size the library handles well;
  // their matches are ignored.
  std::vector<std::string> filler;
  for (std::size_t k = exprs.size(); k < kMinMatcherPatterns; ++k) {
    filler.push_back(std::string("\xff\xfe\xfd\xfc", 4) + static_cast<char>(k) + "\x01\x02\x03");
  }
  for (std::size_t k = 0; k < filler.size(); ++k) {
    exprs.push_back(filler[k].data());
    lens.push_back(filler[k].size());
    hsIds.push_back(static_cast<unsigned>(patterns_.size() + k));
  }
  std::vector<unsigned> flags(exprs.size(), 0);
  hs_compile_error_t* error = nullptr;
  hs_database_t* db = nullptr;
  if (hs_compile_lit_multi(exprs.data(), flags.data(), hsIds.data(), lens.data(),
                           static_cast<unsigned>(exprs.size()), HS_MODE_BLOCK, nullptr, &db,
                           &error) == HS_SUCCESS) {
    db_ = db;
  } else {
    // Plain byte searches give the same occurrences, only slower.
    if (error != nullptr) hs_free_compile_error(error);
    db_ = nullptr;
  }
}

LiteralSet::~LiteralSet() {
  if (db_ != nullptr) hs_free_database(db_);
}

std::shared_ptr<const LiteralSet> LiteralSet::Shared(const std::vector<std::string>& patterns,
                                                     const std::vector<uint32_t>& ids) {
  struct Entry {
    std::size_t hash;
    std::vector<std::string> patterns;
    std::vector<uint32_t> ids;
    std::shared_ptr<const LiteralSet> set;
  };
  static std::mutex mutex;
  static std::vector<Entry> cache;
  static constexpr std::size_t kCacheEntries = 8;

  std::size_t hash = patterns.size();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    hash = hash * 1000003u ^ std::hash<std::string>{}(patterns[i]);
    hash = hash * 1000003u ^ (i < ids.size() ? ids[i] : 0u);
  }
  std::lock_guard<std::mutex> lock(mutex);
  for (const Entry& e : cache) {
    if (e.hash == hash && e.patterns == patterns && e.ids == ids) return e.set;
  }
  auto set = std::make_shared<const LiteralSet>(patterns, ids);
  if (cache.size() >= kCacheEntries) cache.erase(cache.begin());
  cache.push_back(Entry{hash, patterns, ids, set});
  return set;
}

LiteralScanner::~LiteralScanner() {
  if (scratch_ != nullptr) hs_free_scratch(scratch_);
}

void LiteralScanner::Prepare(const LiteralSet& set) {
  if (set.Database() == nullptr) return;
  hs_scratch_t* s = scratch_;
  if (hs_alloc_scratch(set.Database(), &s) == HS_SUCCESS) scratch_ = s;
}

namespace {

struct HsContext {
  const LiteralSet* set;
  std::string_view hay;
  LiteralHit hit;
  void* context;
};

int OnMatch(unsigned index, unsigned long long /*from*/, unsigned long long to,
            unsigned /*flags*/, void* ctx) {
  auto* c = static_cast<HsContext*>(ctx);
  if (index >= c->set->Patterns().size()) return 0;  // a filler literal
  const std::size_t end = static_cast<std::size_t>(to);
  const std::size_t len = c->set->Patterns()[index].size();
  const uint32_t zeros = c->set->LeadingZeros(index);
  if (zeros > 0) {
    if (end < len) return 0;
    for (std::size_t k = end - len; k < end - len + zeros; ++k) {
      if (c->hay[k] != '\0') return 0;
    }
  }
  c->hit(c->context, c->set->Ids()[index], end);
  return 0;
}

void ScanSingleBytes(const LiteralSet& set, std::string_view hay, LiteralHit hit, void* context) {
  const std::vector<std::size_t>& single = set.SingleBytePatterns();
  if (single.empty()) return;
  if (single.size() <= 4) {  // the usual case: "@" and a digit or two
    for (std::size_t i : single) {
      const char c = set.Patterns()[i][0];
      const uint32_t id = set.Ids()[i];
      const char* p = hay.data();
      const char* end = hay.data() + hay.size();
      while (p < end) {
        const void* f = std::memchr(p, c, static_cast<std::size_t>(end - p));
        if (f == nullptr) break;
        p = static_cast<const char*>(f);
        hit(context, id, static_cast<std::size_t>(p - hay.data()) + 1);
        ++p;
      }
    }
    return;
  }
  // Byte -> the one-byte patterns it is (a set may hold a byte under several ids).
  std::array<std::vector<uint32_t>, 256> table;
  for (std::size_t i : single) table[static_cast<uint8_t>(set.Patterns()[i][0])].push_back(set.Ids()[i]);
  for (std::size_t k = 0; k < hay.size(); ++k) {
    for (uint32_t id : table[static_cast<uint8_t>(hay[k])]) hit(context, id, k + 1);
  }
}

void ScanOne(const std::string& p, uint32_t id, std::string_view hay, LiteralHit hit,
             void* context) {
  std::size_t from = 0;
  while (from + p.size() <= hay.size()) {
    const void* f = memmem(hay.data() + from, hay.size() - from, p.data(), p.size());
    if (f == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(f) - hay.data());
    hit(context, id, at + p.size());
    from = at + 1;
  }
}

}  // namespace

bool LiteralScanner::Scan(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                          void* context) {
  if (set.Empty() || hay.empty()) return true;
  if (set.Fallback() || hay.size() > 0xFFFFFFFFu) {
    ScanPlain(set, hay, hit, context);
    return true;
  }
  if (set.Database() != nullptr) {
    if (scratch_ == nullptr) return false;
    HsContext c{&set, hay, hit, context};
    if (hs_scan(set.Database(), hay.data(), static_cast<unsigned>(hay.size()), 0, scratch_,
                OnMatch, &c) != HS_SUCCESS) {
      return false;
    }
  }
  for (std::size_t i : set.PlainPatterns()) ScanOne(set.Patterns()[i], set.Ids()[i], hay, hit, context);
  ScanSingleBytes(set, hay, hit, context);
  return true;
}

void LiteralScanner::ScanPlain(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                               void* context) {
  const std::vector<std::string>& patterns = set.Patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) ScanOne(patterns[i], set.Ids()[i], hay, hit, context);
}

}  // namespace kensora::detect
