#include "ui/main/run_controller.h"

#include <QMetaType>
#include <QThread>

namespace kensora::ui {

// Runs on the worker thread: copies what the window needs and emits it.
class RunController::Observer : public scan::RunObserver {
 public:
  explicit Observer(RunController& owner) : owner_(owner) {}

  void EventRow(const results::ResultsGrid& grid, int row) override {
    emit owner_.RowAdded(results::kErrorSheet, row, grid.GetSheet(results::kErrorSheet).rows.at(row - 1));
  }
  void FindingRow(const results::ResultsGrid& grid, int row) override {
    emit owner_.RowAdded(results::kFindingsSheet, row, grid.GetSheet(results::kFindingsSheet).rows.at(row - 1));
  }
  void TargetState(std::size_t index, const SearchTarget& target) override {
    emit owner_.TargetStateChanged(static_cast<int>(index), target);
  }
  void Progress(const scan::RunTotals& run, const scan::RunTotals& target) override {
    RunProgress p;
    p.run = run;
    p.target = target;
    const results::ResultsGrid& grid = owner_.run_->Grid();
    p.extractedTarget = grid.Counters().extractedFilesTarget;
    p.currentPath = grid.CurrentFile().path;
    p.currentSize = static_cast<uint64_t>(grid.CurrentFile().size > 0 ? grid.CurrentFile().size : 0);
    emit owner_.ProgressChanged(std::move(p));
  }
  bool CountdownStep(int step) override {
    emit owner_.CountdownStep(step);
    return !owner_.countdownCancelled_;
  }

 private:
  RunController& owner_;
};

RunController::RunController(std::string dataRoot, QObject* parent)
    : QObject(parent), dataRoot_(std::move(dataRoot)) {
  qRegisterMetaType<RunProgress>();
  qRegisterMetaType<RunEnd>();
  qRegisterMetaType<SearchTarget>();
  qRegisterMetaType<std::vector<results::Cell>>();
  observer_ = std::make_unique<Observer>(*this);
}

RunController::~RunController() {
  if (running_) Stop();
  Wait();
}

bool RunController::Start(scan::RunRequest request) {
  if (running_) return false;
  Wait();
  running_ = true;
  countdownCancelled_ = false;
  run_ = std::make_unique<scan::ScanRun>(dataRoot_);
  scan::ScanRun* run = run_.get();
  Observer* observer = observer_.get();
  thread_ = QThread::create([this, run, observer, request = std::move(request)]() mutable {
    RunEnd end;
    end.outcome = run->Run(request, observer);
    end.grid = std::make_shared<const results::ResultsGrid>(run->Grid());
    end.targets = request.targets;
    running_ = false;
    emit Finished(std::move(end));
  });
  thread_->setObjectName(QStringLiteral("kensora-run"));
  thread_->start();
  return true;
}

void RunController::Stop() {
  if (run_) run_->RequestStop();
}

bool RunController::TogglePause() {
  if (!run_) return false;
  run_->TogglePause();
  return run_->Controls().pause;
}

bool RunController::Paused() const { return run_ && run_->Controls().pause; }

bool RunController::Skip() { return run_ && running_ && run_->RequestSkip(); }

bool RunController::StopRequested() const { return run_ && run_->Controls().stop; }

void RunController::Abandon() {
  Stop();
  Wait();
}

void RunController::Wait() {
  if (thread_ == nullptr) return;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace kensora::ui
