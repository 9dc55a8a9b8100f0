// The run controller of the main window: owns one ScanRun on a worker thread, is its run
// observer, and turns the observer's callbacks (value snapshots) into queued signals, so the
// window builds its own grid from them and never reads the grid the worker is filling. Rows
// and counters arrive in the order the search produced them.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "results/results_grid.h"
#include "scan/scan_run.h"

class QThread;

namespace kensora::ui {

using RunProgress = scan::RunProgress;

// The end of a run: its outcome, the completed grid (the worker no longer touches it)
// and the targets with their final counters.
struct RunEnd {
  scan::RunOutcome outcome;
  std::shared_ptr<const results::ResultsGrid> grid;
  std::vector<SearchTarget> targets;
};

class RunController : public QObject {
  Q_OBJECT

 public:
  // dataRoot: with its trailing "/".
  explicit RunController(std::string dataRoot, QObject* parent = nullptr);
  // A running search is stopped and waited for.
  ~RunController() override;

  // Starts the run on the worker thread; false when one is running.
  bool Start(scan::RunRequest request);
  bool Running() const { return running_; }
  // Run controls, at once from the window's thread.
  void Stop();
  // Turns the pause request on or off.
  void SetPause(bool on);
  bool Paused() const;
  // False when a skip is already pending.
  bool Skip();
  bool StopRequested() const;
  // After a run whose outcome has shutdownDue and the window's countdown: `shutdown` true
  // makes the shutdown request, false ends the run without it. Only once the run ended.
  void FinishShutdown(bool shutdown, scan::RunOutcome& outcome);
  // Waits for the worker (used when the program ends during a search).
  void Wait();
  // The program ends during a search: the run is stopped and waited for.
  void Abandon();
  // The event log of the current run (its writes are serialised).
  results::EventLog& EventLog() { return run_->EventLog(); }

 signals:
  // A row of the findings (sheet 0) or error event (sheet 1) sheet, in search order.
  void GridReset(results::GridLayout layout);
  void RowAdded(int sheet, int row, std::vector<results::Cell> cells);
  void TargetStateChanged(int index, SearchTarget target);
  void ProgressChanged(RunProgress progress);
  void PausedChanged(bool on);
  void CurrentPathChanged(QString text);
  void StatusTextChanged(QString text);
  void Finished(RunEnd end);

 private:
  class Observer;

  std::string dataRoot_;
  std::unique_ptr<scan::ScanRun> run_;
  std::unique_ptr<Observer> observer_;
  QThread* thread_ = nullptr;
  std::atomic<bool> running_{false};
  // The request of the last run, kept for FinishShutdown once the worker has ended.
  std::shared_ptr<scan::RunRequest> request_;
};

}  // namespace kensora::ui

Q_DECLARE_METATYPE(kensora::scan::RunProgress)
Q_DECLARE_METATYPE(kensora::results::GridLayout)
Q_DECLARE_METATYPE(kensora::ui::RunEnd)
Q_DECLARE_METATYPE(kensora::SearchTarget)
Q_DECLARE_METATYPE(std::vector<kensora::results::Cell>)
