// Searching from the main window: the same rows as kensora-scan, stop mid-run, the
// closing question during a search, the start confirmation's day check.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <functional>
#include <thread>

#include "autorun/auto_run.h"
#include "results/jsonl.h"
#include "text/encoding.h"
#include "ui/dialogs/countdown_dialog.h"
#include "ui/dialogs/start_confirm_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/search_items_box.h"
#include "ui/main/target_box.h"
#include "window_fixture.h"

using namespace kensora::ui;
using namespace kensora::ui::testing;

namespace {

// A small tree of the sample files, one in a sub-folder.
std::string MakeTree(const std::string& root) {
  // Three samples, named by the encoding of their text, with one in a sub-folder, plus a plain
  // file.
  const std::string tree = root + "/tree";
  fs::create_directories(tree + "/sub");
  const fs::path samples = fs::path(KENSORA_SOURCE_DIR) / "samples";
  fs::copy_file(samples / "memo_utf8.txt", tree + "/memo_utf8.txt");
  fs::copy_file(samples / "customers_sjis.txt", tree + "/sub/customers_sjis.txt");
  fs::copy_file(samples / "contacts_utf16le.txt", tree + "/contacts_utf16le.txt");
  WriteFile(tree + "/empty.txt", "nothing here\n");
  return tree;
}

// Only JSONL lines whose type is finding are kept. They are compared as whole strings, so order
// and every field must match.
QStringList Findings(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& l : lines) {
    if (l.find("\"type\":\"finding\"") != std::string::npos) out << QString::fromStdString(l);
  }
  return out;
}

// Confirms the next start confirmation window in normal mode.
void ConfirmNormalStart() {
  OnNextDialog<StartConfirmDialog>([](StartConfirmDialog& d) {
    d.ModeOption(kensora::scan::SearchMode::Normal)->setChecked(true);
    d.KeepQuick()->setChecked(false);
    d.accept();
  });
}

}  // namespace

// The window's level index 2 is set against --name-level 3, the list being counted from zero.
TEST(WindowSearch, SameFindingsAsTheHeadlessScanner) {
  App();
  TempDir t;
  const std::string tree = MakeTree(t.path);

  // The headless scanner on the same tree, in a data root of its own.
  QProcess cli;
  cli.start(QStringLiteral(KENSORA_BINARY_DIR "/src/cli/kensora-scan"),
            {"--home", QString::fromStdString(t.path + "/cli-home"), "--items", "shimei,jhusho,tel,mail",
             "--name-level", "3", QString::fromStdString(tree)});
  ASSERT_TRUE(cli.waitForFinished(60000));
  std::vector<std::string> cliLines;
  for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) cliLines.push_back(line.toStdString());
  const QStringList expected = Findings(cliLines);
  // At least three findings ensure the comparison below is not two empty lists.
  ASSERT_GE(expected.size(), 3);

  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  window.show();
  using I = SearchItemsBox::Item;
  window.Items()->UncheckAll();
  window.Items()->SetChecked(I::FullName, true);
  window.Items()->SetLevelIndex(2);
  window.Items()->SetChecked(I::Address, true);
  window.Items()->SetChecked(I::Tel, true);
  window.Items()->SetChecked(I::Mail, true);
  window.Targets()->SetFileMode(true);
  kensora::rules::PathSet list;
  list.Add(tree);
  window.Targets()->ReplaceFileList(list);

  // The spies exist before StartSearch so no signal is missed. The confirmation is answered from
  // its timer inside StartSearch, and the search is still running when StartSearch returns.
  QSignalSpy ended(&window, &MainWindow::SearchEnded);
  QSignalSpy rows(&window.Controller(), &RunController::RowAdded);
  ConfirmNormalStart();
  window.StartSearch();
  ASSERT_TRUE(window.Searching());
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_FALSE(window.Searching());

  EXPECT_EQ(Findings(kensora::results::RenderAllRows(window.ShownGrid())), expected);
  // Rows reached the window while the search ran, in the order the search met them.
  QStringList live;
  // RowAdded carries the sheet and then the row number. Only findings-sheet rows are counted.
  for (const auto& args : rows) {
    if (args.at(0).toInt() == kensora::results::kFindingsSheet) live << QString::number(args.at(1).toInt());
  }
  EXPECT_EQ(live.size(), expected.size());
  // The end message is recorded with icon 0.
  EXPECT_EQ(prompter.seen.value(0), QStringLiteral("0|検索処理が終了しました。"));
  // Panel 5 shows the count of findings as "抽出:N".
  EXPECT_EQ(window.StatusPanel(5)->text(), QStringLiteral("抽出:%1").arg(expected.size()));
  EXPECT_TRUE(fs::exists(window.LastOutcome().logPath));
  // The target grid shows the state of the finished target.
  EXPECT_EQ(window.Targets()->FileTargets().at(0).state, "処理済");
}

TEST(WindowSearch, StopMidRunEndsWithoutEndMessage) {
  App();
  TempDir t;
  const std::string tree = t.path + "/many";
  // The 3000 files are spread over 30 folders (i % 30). Each file holds a number, so rows come
  // early and the run is still far from done when it is stopped.
  for (int i = 0; i < 3000; ++i) {
    WriteFile(tree + "/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt",
              "電話 03-3456-7890 連絡先 taro@example.co.jp\n");
  }
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  window.Items()->UncheckAll();
  window.Items()->SetChecked(SearchItemsBox::Tel, true);
  window.Targets()->SetFileMode(true);
  kensora::rules::PathSet list;
  list.Add(tree);
  window.Targets()->ReplaceFileList(list);

  bool stopped = false;
  QObject::connect(&window.Controller(), &RunController::RowAdded, &window, [&] {
    if (!stopped) {
      stopped = true;
      // PauseSearch toggles. Panel 1 reads paused after the first call and running after the
      // second. Then StopSearch ends the run from inside the first row's handler.
      window.PauseSearch();
      EXPECT_EQ(window.StatusPanel(1)->text(), QStringLiteral("一時停止中..."));
      window.PauseSearch();
      EXPECT_EQ(window.StatusPanel(1)->text(), QStringLiteral("処理中..."));
      window.StopSearch();
    }
  });
  QSignalSpy ended(&window, &MainWindow::SearchEnded);
  ConfirmNormalStart();
  window.StartSearch();
  ASSERT_TRUE(ended.wait(60000));
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(window.LastOutcome().stopped);
  // The early stop leaves fewer rows than there are files.
  EXPECT_LT(window.ShownGrid().GetSheet(kensora::results::kFindingsSheet).RowCount(), 3000);
  // A stopped run shows no end message.
  EXPECT_TRUE(prompter.seen.isEmpty()) << prompter.seen.join("\n").toStdString();
  // The event log names the stop.
  std::ifstream in(window.LastOutcome().eventLogPath, std::ios::binary);
  // The event log is CP932 and is converted before the text search.
  const std::string log = kensora::text::FromCp932(std::string((std::istreambuf_iterator<char>(in)), {}));
  EXPECT_NE(log.find("処理中断ボタンが選択されました...検索処理を終了します"), std::string::npos);
}

TEST(WindowSearch, ClosingDuringASearchAsksAndWritesTheEventLog) {
  App();
  TempDir t;
  const std::string tree = t.path + "/many";
  for (int i = 0; i < 2000; ++i) {
    WriteFile(tree + "/f" + std::to_string(i) + ".txt", "電話 03-3456-7890\n");
  }
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  // Answers are taken in order: the first closing question is cancelled and the second ends the
  // program.
  prompter.answers = {false, true};  // Cancel first, then end
  MainWindow window(home.context, prompter);
  window.show();
  window.Items()->UncheckAll();
  window.Items()->SetChecked(SearchItemsBox::Tel, true);
  window.Targets()->SetFileMode(true);
  kensora::rules::PathSet list;
  list.Add(tree);
  window.Targets()->ReplaceFileList(list);
  int closes = 0;
  bool stillOpen = false;
  QObject::connect(&window.Controller(), &RunController::RowAdded, &window, [&] {
    if (closes == 0) {
      ++closes;
      // After the cancelled close the window must still be shown and still searching. The second
      // close is then accepted.
      window.close();
      stillOpen = window.isVisible() && window.Searching();
      window.close();
    }
  });
  ConfirmNormalStart();
  window.StartSearch();
  // qWaitFor runs events until the window is hidden or 60 s pass.
  EXPECT_TRUE(QTest::qWaitFor([&] { return closes > 0 && !window.isVisible(); }, 60000));
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(prompter.seen.size(), 2);
  // Only the first question's text is checked.
  EXPECT_TRUE(prompter.seen[0].startsWith(QStringLiteral("1|ただいま検索処理中です。\n\n")));
  // With no event log path in the outcome, this opens a path under EVENTLOG that is not read back.
  // The log then comes out empty, and the loop below reads the EVENTLOG files, keeping the text of
  // the last one the directory listing gives.
  std::ifstream in(window.LastOutcome().eventLogPath.empty()
                       ? home.Context().dataRoot + "EVENTLOG/none"
                       : window.LastOutcome().eventLogPath,
                   std::ios::binary);
  std::string log = kensora::text::FromCp932(std::string((std::istreambuf_iterator<char>(in)), {}));
  if (log.empty()) {
    for (const auto& e : fs::directory_iterator(home.Context().dataRoot + "EVENTLOG")) {
      std::ifstream f(e.path(), std::ios::binary);
      log = kensora::text::FromCp932(std::string((std::istreambuf_iterator<char>(f)), {}));
    }
  }
  const auto asked = log.find("検索処理中にプログラム終了指示を受け付けました...終了確認メッセージを表示");
  const auto cancel = log.find("キャンセルボタンが選択されました...処理を続行します");
  const auto end = log.find("終了ボタンが選択されました...プログラムを終了します");
  ASSERT_NE(asked, std::string::npos);
  ASSERT_NE(cancel, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The three entries must appear in the order asked, cancelled, ended.
  EXPECT_LT(asked, cancel);
  EXPECT_LT(cancel, end);
}

TEST(WindowSearch, StartConfirmationChecksTheDay) {
  App();
  ScriptedPrompter prompter;
  kensora::SystemSettings settings;
  // QUICKLOG=1 preselects quick mode and keeps quick records ticked. AUTOSAVEFLG=0 hides the
  // auto-save box.
  settings.QUICKLOG = 1;
  settings.AUTOSAVEFLG = 0;
  StartConfirmDialog dialog(settings, 1234, prompter);
  EXPECT_TRUE(dialog.ModeOption(kensora::scan::SearchMode::Quick)->isChecked());
  EXPECT_TRUE(dialog.KeepQuick()->isChecked());
  // The count 1234 is shown with a thousands separator.
  EXPECT_TRUE(dialog.RecordLink()->text().contains(QStringLiteral("1,234 ファイルの検索履歴が存在します")));
  EXPECT_TRUE(dialog.AutoSave()->isHidden());
  dialog.ModeOption(kensora::scan::SearchMode::DateSpecified)->setChecked(true);
  // An impossible date refuses the accept, leaving result 0 and one message.
  dialog.DayBox()->setText(QStringLiteral("2024/13/40"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(prompter.seen.value(0), QStringLiteral("1|日付を指定して下さい。"));
  dialog.DayBox()->setText(QStringLiteral("2024/1/5"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
  // "2024/1/5" is stored zero-padded.
  EXPECT_EQ(dialog.Choice().searchDay, "2024/01/05");
  EXPECT_EQ(dialog.Choice().mode, kensora::scan::SearchMode::DateSpecified);
  EXPECT_TRUE(dialog.Choice().keepQuickRecords);
}

TEST(WindowSearch, UnattendedRunEndsByItselfWithTheShutdownRequest) {
  App();
  TempDir t;
  const std::string tree = MakeTree(t.path);
  const std::string recorder = t.path + "/shutdown.sh";
  // The recorder appends the arguments it is called with to shutdown.txt. owner_all makes it
  // executable.
  WriteFile(recorder, "#!/bin/sh\necho \"$@\" >> \"" + t.path + "/shutdown.txt\"\n");
  fs::permissions(recorder, fs::perms::owner_all);

  // Stored set 1 in the program's data root (with the shutdown option) and in the
  // headless scanner's (without it, so its countdown does not run).
  auto store = [&](const std::string& root, bool shutdown) {
    Home home(root);
    kensora::autorun::StoredConditions c;
    c.items[static_cast<size_t>(kensora::CategoryIndex::Shimei)] = true;
    c.items[static_cast<size_t>(kensora::CategoryIndex::Tel)] = true;
    c.items[static_cast<size_t>(kensora::CategoryIndex::Mail)] = true;
    c.nameLevel = 2;
    c.fileMode = true;
    c.files = {tree};
    c.options.shutdown = shutdown;
    c.options.minimise = true;
    c.options.operationLock = true;
    ASSERT_TRUE(kensora::autorun::StoreConditionSet(home.Context().Root(), "AUTO1", kensora::autorun::BuildConditionText(c)));
  };
  store(t.path + "/home", true);
  store(t.path + "/cli-home", false);
  // The user file marks the root as already started, so no first-start notice waits for an answer
  // in the unattended run.
  WriteFile(t.path + "/home/KS-USER.INI", "[USER]\r\nUSERMODE=1\r\n");  // not the first start

  QProcess program;
  // The program runs on the test's platform: offscreen under CTest, a real X display when
  // the test is started under xvfb-run with QT_QPA_PLATFORM=xcb.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KENSORA_SHUTDOWN_COMMAND", QString::fromStdString(recorder));
  // With a 1 ms countdown step the countdown runs out at once.
  env.insert("KENSORA_COUNTDOWN_STEP_MS", "1");
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(KENSORA_BINARY_DIR "/src/ui/kensora"),
                {"--home", QString::fromStdString(t.path + "/home"), "/AUTO1"});
  const bool finished = program.waitForFinished(60000);
  // A process that hangs is killed so it cannot outlive the test, and its stderr is printed.
  if (!finished) program.kill();
  ASSERT_TRUE(finished) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  std::ifstream recorded(t.path + "/shutdown.txt");
  const std::string shutdownArgs((std::istreambuf_iterator<char>(recorded)), {});
  EXPECT_NE(shutdownArgs.find("poweroff"), std::string::npos) << shutdownArgs;

  std::string logFile;
  // The loop keeps the last entry in LOG; one log is expected.
  for (const auto& e : fs::directory_iterator(t.path + "/home/LOG")) logFile = e.path().string();
  ASSERT_FALSE(logFile.empty());
  auto run = [](const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(KENSORA_BINARY_DIR "/src/cli/kensora-scan"), args);
    cli.waitForFinished(60000);
    std::vector<std::string> lines;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) lines.push_back(line.toStdString());
    return Findings(lines);
  };
  // Reopening the program's log must give the same findings as the headless scanner running stored
  // set 1 in its own root.
  const QStringList opened = run({"--open-log", QString::fromStdString(logFile)});
  const QStringList direct = run({"--home", QString::fromStdString(t.path + "/cli-home"), "--auto", "1"});
  ASSERT_FALSE(direct.isEmpty());
  EXPECT_EQ(opened, direct);
  // The event log of the run ends with the unattended end steps.
  std::string events;
  for (const auto& e : fs::directory_iterator(t.path + "/home/EVENTLOG")) {
    std::ifstream f(e.path(), std::ios::binary);
    // The last EVENTLOG file read is the one checked.
    events = kensora::text::FromCp932(std::string((std::istreambuf_iterator<char>(f)), {}));
  }
  EXPECT_NE(events.find("自動実行が完了しました"), std::string::npos);
  EXPECT_NE(events.find("シャットダウンします..."), std::string::npos);
}

namespace {

// Processes the window's events until `done` holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Returns false once ms have passed; each qWait(10) processes events.
    if (clock.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

// A window over a fresh data root set to search `tree` for telephone numbers and mail
// addresses.
void SetUpSearch(MainWindow& window, const std::string& tree) {
  using I = SearchItemsBox::Item;
  window.Items()->UncheckAll();
  window.Items()->SetChecked(I::Tel, true);
  window.Items()->SetChecked(I::Mail, true);
  window.Targets()->SetFileMode(true);
  kensora::rules::PathSet list;
  list.Add(tree);
  window.Targets()->ReplaceFileList(list);
}

}  // namespace

TEST(WindowSearch, AutoSaveBoxDecidesTheReport) {
  App();
  TempDir t;
  const std::string tree = MakeTree(t.path);
  Home home(t.path + "/home");
  home.Context().settings.AUTOSAVEFLG = 1;
  home.Context().settings.REPORTSENDFOLDER = t.path + "/reports/";
  fs::create_directories(t.path + "/reports");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  window.show();
  SetUpSearch(window, tree);
  // The same window runs twice, first without auto-save and then with it. The report exists only
  // when the box was ticked.
  for (const bool autoSave : {false, true}) {
    SCOPED_TRACE(autoSave);
    bool offered = false;
    // offered is captured by reference so the handler's finding reaches the test. autoSave is
    // captured by value so each pass keeps its own.
    OnNextDialog<StartConfirmDialog>([&offered, autoSave](StartConfirmDialog& d) {
      offered = d.AutoSave()->isVisibleTo(&d);
      d.ModeOption(kensora::scan::SearchMode::Normal)->setChecked(true);
      d.KeepQuick()->setChecked(false);
      d.AutoSave()->setChecked(autoSave);
      d.accept();
    });
    QSignalSpy ended(&window, &MainWindow::SearchEnded);
    window.StartSearch();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(offered);
    const auto& outcome = window.LastOutcome();
    EXPECT_EQ(outcome.reportSaved, autoSave) << outcome.summary.reportError;
    EXPECT_EQ(!outcome.summary.report.empty() && fs::exists(outcome.summary.report), autoSave);
  }
}

TEST(WindowSearch, ShutdownRunCountsDownInTheWindow) {
  App();
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    TempDir t;
    const std::string tree = MakeTree(t.path);
    Home home(t.path + "/home");
    std::vector<int> requests;
    // Shutdown requests are recorded instead of carried out.
    home.context.requestShutdown = [&requests](int mode) { requests.push_back(mode); };
    // A slow countdown is cancelled from its window; a quick one runs out.
    home.context.countdownStepMs = cancel ? 1000 : 1;
    home.context.shutdownWaitMs = 0;
    ScriptedPrompter prompter;
    MainWindow window(home.context, prompter);
    window.show();
    SetUpSearch(window, tree);
    OnNextDialog<StartConfirmDialog>([](StartConfirmDialog& d) {
      d.ModeOption(kensora::scan::SearchMode::Normal)->setChecked(true);
      d.KeepQuick()->setChecked(false);
      d.Shutdown()->setChecked(true);
      d.accept();
    });
    QSignalSpy ended(&window, &MainWindow::SearchEnded);
    window.StartSearch();
    ASSERT_TRUE(ended.wait(60000));
    // The countdown window is still open when SearchEnded arrives.
    ASSERT_NE(window.Countdown(), nullptr);
    EXPECT_TRUE(window.LastOutcome().shutdownDue);
    if (cancel) window.Countdown()->CancelButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return window.Countdown() == nullptr; }));
    EXPECT_EQ(requests.size(), cancel ? 0u : 1u);
    EXPECT_EQ(window.LastOutcome().shutdownRequested, !cancel);
    // The shutdown ends the program's window; a cancelled countdown keeps it.
    EXPECT_TRUE(WaitUntil([&] { return window.isVisible() == cancel; }, 5000));
    // A shutdown run shows no end message.
    EXPECT_FALSE(prompter.seen.contains(QStringLiteral("0|検索処理が終了しました。")));
  }
}

TEST(WindowSearch, RunMessagesGoThroughTheWindowPrompter) {
  App();
  ScriptedPrompter prompter;
  // The single scripted answer makes Ask return false.
  prompter.answers = {false};
  QWidget parent;
  WindowPrompter run(prompter, &parent);
  bool answer = true;
  // The run's worker asks; the window's thread shows the boxes while the worker waits.
  std::thread worker([&] {
    run.Message("読み込めません", kensora::app::PromptIcon::Warning);
    answer = run.Ask("続けますか？", kensora::app::PromptIcon::Question);
  });
  // Waiting must come before join. The worker's calls complete only when this thread processes
  // events, so joining first would block both threads.
  const bool shown = WaitUntil([&] { return prompter.seen.size() == 2; });
  worker.join();
  ASSERT_TRUE(shown);
  // Message and Ask are recorded with icons 1 and 2.
  EXPECT_EQ(prompter.seen, QStringList({QStringLiteral("1|読み込めません"), QStringLiteral("2|続けますか？")}));
  EXPECT_FALSE(answer);
}
