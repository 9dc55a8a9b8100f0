#include "ui/main/run_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaType>
#include <QThread>

namespace kensora::ui {

// Runs on the worker thread: every argument is already a copy, so it is only emitted; the
// connections to the window are queued.
class RunController::Observer : public scan::RunObserver {
 public:
  explicit Observer(RunController& owner) : owner_(owner) {}

  void GridReset(results::GridLayout layout) override { emit owner_.GridReset(std::move(layout)); }
  void EventRow(results::RowSnapshot row) override { Row(std::move(row)); }
  void FindingRow(results::RowSnapshot row) override { Row(std::move(row)); }
  void TargetState(std::size_t index, SearchTarget target) override {
    emit owner_.TargetStateChanged(static_cast<int>(index), std::move(target));
  }
  void FileStarted(scan::RunProgress progress) override { emit owner_.ProgressChanged(std::move(progress)); }
  void Progress(scan::RunProgress progress) override { emit owner_.ProgressChanged(std::move(progress)); }
  void Paused(bool on) override { emit owner_.PausedChanged(on); }
  void CurrentPath(std::string text) override { emit owner_.CurrentPathChanged(QString::fromStdString(text)); }
  void StatusText(std::string text) override { emit owner_.StatusTextChanged(QString::fromStdString(text)); }

 private:
  void Row(results::RowSnapshot row) { emit owner_.RowAdded(row.sheet, row.row, std::move(row.cells)); }

  RunController& owner_;
};

RunController::RunController(std::string dataRoot, QObject* parent)
    : QObject(parent), dataRoot_(std::move(dataRoot)) {
  qRegisterMetaType<scan::RunProgress>();
  qRegisterMetaType<results::GridLayout>();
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
  run_ = std::make_unique<scan::ScanRun>(dataRoot_);
  request_ = std::make_shared<scan::RunRequest>(std::move(request));
  scan::ScanRun* run = run_.get();
  Observer* observer = observer_.get();
  std::shared_ptr<scan::RunRequest> held = request_;
  thread_ = QThread::create([this, run, observer, held] {
    RunEnd end;
    end.outcome = run->Run(*held, observer);
    // Run has returned on this thread: the grid is the worker's to copy.
    end.grid = std::make_shared<const results::ResultsGrid>(run->Grid());
    end.targets = held->targets;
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

void RunController::SetPause(bool on) {
  if (!run_) return;
  run_->SetPause(on);
}

bool RunController::Paused() const { return run_ && run_->Controls().pause; }

bool RunController::Skip() { return run_ && running_ && run_->RequestSkip(); }

bool RunController::StopRequested() const { return run_ && run_->Controls().stop; }

void RunController::FinishShutdown(bool shutdown, scan::RunOutcome& outcome) {
  if (!run_ || !request_ || running_) return;
  Wait();
  run_->FinishShutdown(*request_, shutdown, outcome);
}

void RunController::Abandon() {
  Stop();
  Wait();
}

void RunController::Wait() {
  if (thread_ == nullptr) return;
  if (QThread::currentThread() == thread()) {
    // The worker may be waiting for a message box of this thread (its prompter): the
    // thread's calls are answered while it waits.
    // A call answered here may end in a Wait of its own, which takes the thread.
    while (thread_ != nullptr && !thread_->wait(QDeadlineTimer(20))) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (thread_ == nullptr) return;
  }
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace kensora::ui
