// Chooses the engine of a search: the fast engine by default, the word-by-word
// engine for diagnosis.
#include <cctype>
#include <future>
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

std::unique_ptr<DetectionEngineInterface> MakeDetectionEngine(
    const SystemSettings& settings, const rules::DictionaryTables& tables,
    DetectionSelection selection, std::string_view freeKeywordText,
    std::vector<rules::UserDictionary> userDictionaries, ResultsSink* sink,
    const std::atomic<bool>* stop, EngineKind kind, std::string_view literalCacheFolder) {
  if (kind == EngineKind::Reference) {
    return std::make_unique<ReferenceEngine>(settings, tables, selection, freeKeywordText,
                                             std::move(userDictionaries), sink, stop);
  }
  return std::make_unique<FastDetectionEngine>(settings, tables, selection, freeKeywordText,
                                               std::move(userDictionaries), sink, stop,
                                               literalCacheFolder);
}

std::shared_ptr<const void> PrepareDetectionEngines(const SystemSettings& settings,
                                                    const rules::DictionaryTables& tables,
                                                    const DetectionSelection& selection, EngineKind kind,
                                                    std::string_view literalCacheFolder) {
  // The word-by-word engine shares nothing worth making ahead.
  if (kind != EngineKind::Fast) return nullptr;
  // The thread has the inputs copied: the caller may change its own meanwhile.
  // Dropping the handle waits for the thread, then lets the lists go.
  auto made = std::make_shared<std::future<std::shared_ptr<const void>>>();
  try {
    *made = std::async(std::launch::async, [settings, &tables, selection, folder = std::string(literalCacheFolder)] {
      return FastDetectionEngine::MakeSharedLists(settings, tables, selection, folder);
    });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to spare: the search makes everything itself
  }
  return made;
}

}  // namespace kensora::detect
