// Chooses the engine of a search: the fast engine by default, the word-by-word
// engine for diagnosis.
#include <cctype>
#include <future>
#include <mutex>
#include <system_error>

#include "detect/detection_engine.h"
#include "detect/engine_interface.h"
#include "detect/fast_engine.h"

namespace kensora::detect {
namespace {

class ReferenceEngine final : public DetectionEngineInterface {
 public:
  template <class... Args>
  explicit ReferenceEngine(Args&&... args) : engine_(std::forward<Args>(args)...) {}
  void ResetFileFindings(std::string path, int64_t size) override {
    engine_.ResetFileFindings(std::move(path), size);
  }
  void ResetSeen() override { engine_.ResetSeen(); }
  void ResetFinished() override { engine_.ResetFinished(); }
  bool SetBlockFind(std::string_view block) override { return engine_.SetBlockFind(block); }
  void SetFreeKeywordList(std::string_view text) override { engine_.SetFreeKeywordList(text); }
  const FindingRecord& Record() const override { return engine_.Record(); }
  double ProgressFraction() const override { return engine_.ProgressFraction(); }

 private:
  DetectionEngine engine_;
};

}  // namespace

bool ParseEngineKind(std::string_view name, EngineKind& kind) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "fast") {
    kind = EngineKind::Fast;
    return true;
  }
  if (lower == "reference") {
    kind = EngineKind::Reference;
    return true;
  }
  return false;
}

namespace {

// Engines being made ahead for a search, and the inputs they are made with.
struct PreparedEngines {
  struct Inputs {
    SystemSettings settings;
    const rules::DictionaryTables* tables = nullptr;
    DetectionSelection selection;
    std::string freeKeywordText;
    std::vector<rules::UserDictionary> userDictionaries;
    std::string literalCacheFolder;
    bool operator==(const Inputs&) const = default;
  };
  Inputs inputs;
  std::vector<std::future<std::unique_ptr<FastDetectionEngine>>> engines;  // each on its own thread
  std::size_t taken = 0;
};

std::mutex g_preparedMutex;
std::weak_ptr<PreparedEngines> g_prepared;

// An engine made ahead with exactly these inputs, waited for if still being made;
// null when there is none left.
std::unique_ptr<FastDetectionEngine> TakePrepared(const PreparedEngines::Inputs& inputs) {
  std::shared_ptr<PreparedEngines> prepared;
  std::future<std::unique_ptr<FastDetectionEngine>> engine;
  {
    std::lock_guard<std::mutex> lock(g_preparedMutex);
    prepared = g_prepared.lock();
    if (prepared == nullptr || prepared->taken == prepared->engines.size() || !(prepared->inputs == inputs)) {
      return nullptr;
    }
    engine = std::move(prepared->engines[prepared->taken++]);
  }
  try {
    return engine.get();
  } catch (...) {
    return nullptr;  // its making failed: the caller makes one itself
  }
}

}  // namespace

std::unique_ptr<DetectionEngineInterface> MakeDetectionEngine(
    const SystemSettings& settings, const rules::DictionaryTables& tables,
    DetectionSelection selection, std::string_view freeKeywordText,
    std::vector<rules::UserDictionary> userDictionaries, ResultsSink* sink,
    const std::atomic<bool>* stop, EngineKind kind, std::string_view literalCacheFolder) {
  if (kind == EngineKind::Reference) {
    return std::make_unique<ReferenceEngine>(settings, tables, selection, freeKeywordText,
                                             std::move(userDictionaries), sink, stop);
  }
  PreparedEngines::Inputs inputs{settings, &tables, selection, std::string(freeKeywordText),
                                 std::move(userDictionaries), std::string(literalCacheFolder)};
  if (std::unique_ptr<FastDetectionEngine> engine = TakePrepared(inputs)) {
    engine->Attach(sink, stop);
    return engine;
  }
  return std::make_unique<FastDetectionEngine>(settings, tables, selection, freeKeywordText,
                                               std::move(inputs.userDictionaries), sink, stop,
                                               literalCacheFolder);
}

std::shared_ptr<const void> PrepareDetectionEngines(const SystemSettings& settings,
                                                    const rules::DictionaryTables& tables,
                                                    DetectionSelection selection, std::string_view freeKeywordText,
                                                    std::vector<rules::UserDictionary> userDictionaries,
                                                    EngineKind kind, std::string_view literalCacheFolder,
                                                    int engines) {
  // The word-by-word engine has nothing worth making ahead.
  if (kind != EngineKind::Fast || engines < 1) return nullptr;
  auto prepared = std::make_shared<PreparedEngines>();
  prepared->inputs = {settings, &tables, selection, std::string(freeKeywordText), std::move(userDictionaries),
                      std::string(literalCacheFolder)};
  // Each thread makes one engine from the kept inputs (the caller may change its own
  // meanwhile); the first to come makes the shared parts, the others wait for them.
  const PreparedEngines::Inputs* in = &prepared->inputs;
  for (int i = 0; i < engines; ++i) {
    try {
      prepared->engines.push_back(std::async(std::launch::async, [in] {
        return std::make_unique<FastDetectionEngine>(in->settings, *in->tables, in->selection, in->freeKeywordText,
                                                     in->userDictionaries, nullptr, nullptr, in->literalCacheFolder);
      }));
    } catch (const std::system_error&) {
      break;  // no thread to spare: the search makes the rest itself
    }
  }
  if (prepared->engines.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(g_preparedMutex);
  g_prepared = prepared;
  return prepared;
}

}  // namespace kensora::detect
