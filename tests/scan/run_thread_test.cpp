// A run on a worker thread watched as a window watches it: the observer only queues the
// values it is given, and a second thread builds its own model from the queue and drives
// pause while the search goes on. Also the run's errors through the prompt interface.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "app/data_root.h"
#include "app/prompter.h"
#include "app/settings_store.h"
#include "results/jsonl.h"
#include "results/row_snapshot.h"
#include "rules/lists.h"
#include "rules/system_dictionary.h"
#include "rules/targets.h"
#include "rules/text_file.h"
#include "scan/scan_run.h"
#include "scan_tree.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using testing::TempRoot;
using testing::TempTree;

struct Ended {};
using Event = std::variant<results::GridLayout, results::RowSnapshot, RunProgress, bool, results::Sheet,
                           Ended>;

// The window's side: callbacks copy their values into a queue and return at once.
class QueueingObserver : public RunObserver {
 public:
  void GridReset(results::GridLayout layout) override { Push(std::move(layout)); }
  void EventRow(results::RowSnapshot row) override { PushRow(std::move(row)); }
  void FindingRow(results::RowSnapshot row) override { PushRow(std::move(row)); }
  void FileStarted(RunProgress progress) override { Push(std::move(progress)); }
  void Paused(bool on) override { Push(on); }
  void ReportReady(results::Sheet report) override { Push(std::move(report)); }

  void Push(Event e) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  // The first row waits until the window thread has answered it (Release), so the
  // window's pause request meets a run that still has files to read however the two
  // threads are scheduled.
  void PushRow(results::RowSnapshot row) {
    const bool first = !firstRowSent_;
    firstRowSent_ = true;
    Push(std::move(row));
    if (!first) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  Event Pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !queue_.empty(); });
    Event e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> queue_;
  bool firstRowSent_ = false;  // worker thread only
  bool released_ = false;
};

std::vector<std::string> RowLines(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& l : rules::SplitLines(out)) {
    if (l.rfind("{\"type\":\"summary\"", 0) != 0 && !l.empty()) rows.push_back(l);
  }
  return rows;
}

TEST(RunThreads, AWindowStyleObserverGetsTheRowsOnAnotherThreadWhileTheRunGoesOn) {
  TempRoot root;
  TempTree tree;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%02d.txt", i);
    tree.Write(name, text::ToCp932("連絡先 03-1234-56" + std::to_string(10 + i) + " u" +
                                   std::to_string(i) + "@example.jp"));
  }
  tree.Write("d/none.txt", "nothing here");
  tree.Write("d/sub/g.txt", text::ToCp932("090-1111-2222"));
  // A large sparse file keeps the walk busy after the rows.
  tree.Write("d/sub/zz/big.txt", "x");
  std::filesystem::resize_file(tree / "d/sub/zz/big.txt", 32u << 20);

  const testing::ScanResult cli = testing::RunScanner(
      {"--home", root.path(), "--items", "tel,mail", "--no-auto-save", tree / "d"});
  ASSERT_EQ(cli.status, 1) << cli.err;

  // The same search in this process, from the settings and lists the scanner used.
  SystemSettings settings;
  ASSERT_TRUE(app::LoadSettings(root, settings));
  rules::ListSets lists;
  rules::LoadAllLists(root.path(), lists);
  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  ASSERT_NE(req.tables, nullptr);
  req.settings = settings;
  req.lists = &lists;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Mail)] = true;
  rules::PathSet list;
  list.Add(tree / "d");
  req.targets = rules::BuildTargetTable(list);

  ScanRun run(root.path());
  QueueingObserver observer;
  RunOutcome outcome;
  std::thread worker([&] {
    outcome = run.Run(req, &observer);
    observer.Push(Ended{});
  });

  // The window thread: its own model, rows rendered from it, pause and resume.
  results::ResultsGrid model;
  std::vector<std::string> rows;
  results::Sheet report;
  int filesStarted = 0;
  bool pauseAsked = false, pausedWhileRunning = false, resumed = false;
  for (bool done = false; !done;) {
    Event e = observer.Pop();
    if (auto* layout = std::get_if<results::GridLayout>(&e)) {
      results::ApplyLayout(model, *layout);
    } else if (auto* row = std::get_if<results::RowSnapshot>(&e)) {
      results::PutRow(model, *row);
      rows.push_back(row->sheet == results::kFindingsSheet ? results::RenderFindingRow(model, row->row)
                                                           : results::RenderEventRow(model, row->row));
      if (!pauseAsked) {
        pauseAsked = true;
        run.SetPause(true);
        observer.Release();
      }
    } else if (auto* progress = std::get_if<RunProgress>(&e)) {
      ++filesStarted;
      EXPECT_FALSE(progress->path.empty());
    } else if (auto* on = std::get_if<bool>(&e)) {
      if (*on) {
        pausedWhileRunning = run.Running();
        run.SetPause(false);
      } else {
        resumed = true;
      }
    } else if (auto* sheet = std::get_if<results::Sheet>(&e)) {
      report = *sheet;
    } else {
      done = true;
    }
  }
  worker.join();

  EXPECT_TRUE(pausedWhileRunning);
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(filesStarted, 43);
  EXPECT_EQ(rows, RowLines(cli.out));
  EXPECT_EQ(rows.size(), 41u);
  // The model equals the worker's grid, now that the run has returned.
  for (int s : {results::kFindingsSheet, results::kErrorSheet}) {
    EXPECT_EQ(model.GetSheet(s), run.Grid().GetSheet(s)) << s;
  }
  EXPECT_EQ(report, run.Grid().GetSheet(results::kReportSheet));
}

TEST(RunThreads, AnErrorRaisedByAStepIsShownAndTheRunGoesOn) {
  TempRoot root;
  TempTree tree;
  ASSERT_TRUE(app::CreateWorkFolders(root));
  tree.Write("a/x.docx", "not really a document");
  tree.Write("b/y.txt", text::ToCp932("03-1234-5678"));
  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  req.settings.FINDMODE = 0;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  rules::PathSet list;
  list.Add(tree / "a");
  list.Add(tree / "b");
  req.targets = rules::BuildTargetTable(list);
  req.extractFileSearch = [](Walker&, const std::string&) -> bool {
    throw std::runtime_error("converter exploded");
  };
  app::ScriptedPrompter prompter;
  req.prompter = &prompter;
  rules::ListSets lists;
  req.lists = &lists;
  ScanRun run(root.path());
  const RunOutcome o = run.Run(req);

  const std::string message =
      "検索処理中にエラーが発生しました。\n\nエラーコード　:　0\nエラー内容　:　converter exploded";
  const auto shown = prompter.Record();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].prompt.text, message);
  EXPECT_EQ(shown[0].prompt.icon, app::PromptIcon::Warning);
  EXPECT_EQ(shown[0].prompt.caption, "確認");
  EXPECT_FALSE(shown[0].question);
  EXPECT_EQ(o.errors, std::vector<std::string>{message});
  // The next target was searched and the end steps ran.
  EXPECT_EQ(req.targets[1].state, "処理済");
  EXPECT_EQ(o.totals.listedFiles, 1u);
  EXPECT_TRUE(o.logSaved);
  EXPECT_FALSE(run.Running());
}

TEST(Prompters, ScriptedAnswersInOrderAndTheStreamWritesOneLine) {
  app::ScriptedPrompter scripted({false, true}, false);
  EXPECT_FALSE(scripted.Ask("一つ目", app::PromptIcon::Question));
  EXPECT_TRUE(scripted.Ask("二つ目", app::PromptIcon::Question));
  EXPECT_FALSE(scripted.Ask("三つ目", app::PromptIcon::Warning));
  scripted.Message("お知らせ", app::PromptIcon::Information);
  const auto shown = scripted.Record();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2].prompt.text, "三つ目");
  EXPECT_TRUE(shown[2].question);
  EXPECT_FALSE(shown[3].question);

  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = ::open_memstream(&buffer, &size);
  app::StreamPrompter err(stream);
  err.Message("ログを保存できません", app::PromptIcon::Warning);
  EXPECT_FALSE(err.Ask("続けますか？", app::PromptIcon::Question));
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size),
            "kensora-scan: ログを保存できません\nkensora-scan: 続けますか？ -> キャンセル\n");
  std::free(buffer);
}

}  // namespace
}  // namespace kensora::scan
