// The main window's rules on the offscreen platform: the search item rules, the start
// check's messages, the window state, the section layout cycle, the status bar panels,
// the target list edited as text and a refused search history log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QMouseEvent>
#include <QMenu>

#include "ui/dialogs/text_edit_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/search_items_box.h"
#include "ui/main/target_box.h"
#include "ui/results/results_view.h"
#include "window_fixture.h"

using namespace kensora::ui;
using namespace kensora::ui::testing;
using I = SearchItemsBox::Item;

TEST(MainWindow, FreeKeywordsAreNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"a,,b ,　c,", "a,b,c"},
      {"x\ny\r\nz", "x,y,z"},
      {"one", "one"},
      {" , ,a", ",a"},
      {"   ", "   "},
  };
  for (const auto& [in, out] : cases) {
    // Streaming `in` names the failing input in the test output.
    EXPECT_EQ(SearchItemsBox::NormaliseKeywords(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

// The item boxes depend on each other. Ticking full name with no level chosen picks level index 1.
// Last name cannot stay ticked without full name, and ticking last name ticks full name again.
TEST(MainWindow, ItemRulesAndMenu) {
  App();
  TempDir t;
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  SearchItemsBox& items = *window.Items();
  items.UncheckAll();
  // The level is cleared first so the next step shows that ticking full name chooses index 1 by
  // itself.
  items.SetLevelIndex(-1);
  items.SetChecked(I::FullName, true);
  EXPECT_EQ(items.LevelIndex(), 1);  // "2: 代表的名字(高速)"
  items.SetChecked(I::LastName, true);
  // Unticking full name also unticks last name, which the next check shows.
  items.SetChecked(I::FullName, false);
  EXPECT_FALSE(items.Checked(I::LastName));
  items.SetChecked(I::LastName, true);
  EXPECT_TRUE(items.Checked(I::FullName));
  // Typing a keyword ticks its box; emptying it unticks it.
  items.KeywordBox()->setPlainText(QStringLiteral("社外秘"));
  EXPECT_TRUE(items.Checked(I::FreeKeyWord));
  // Text of spaces only counts as empty, so the free keyword box is unticked.
  items.KeywordBox()->setPlainText(QStringLiteral("  "));
  EXPECT_FALSE(items.Checked(I::FreeKeyWord));
  // The four-item preset checks exactly its boxes.
  for (QAction* a : items.OperationMenu()->actions()) {
    if (a->text() == QStringLiteral("[氏名]+[住所]+[電話番号]+[クレジット]+[メール]")) a->trigger();
  }
  std::vector<bool> on;
  for (int i = 0; i < I::kItemCount; ++i) on.push_back(items.Checked(I(i)));
  // One flag per Item value, in order from 0 to kItemCount - 1.
  EXPECT_EQ(on, (std::vector<bool>{true, false, true, true, true, true, false, false, false, false, false}));
}

// Six dictionary files are written so that selecting all of them goes one past the limit. The
// folder data/sub lies inside data, which gives the overlapping-path case.
TEST(MainWindow, StartCheckMessages) {
  App();
  TempDir t;
  for (int i = 1; i <= 6; ++i) WriteFile(t.path + "/home/USERDIC/DIC" + std::to_string(i) + ".UDC", "x");
  fs::create_directories(t.path + "/data/sub");
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  SearchItemsBox& items = *window.Items();
  TargetBox& targets = *window.Targets();
  // File mode with an empty list makes the "no target" case fail on the targets.
  targets.SetFileMode(true);
  targets.ClearFileList();

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;  // empty: the check passes
    QWidget* focus = nullptr;  // where the failure moves the focus
  };
  const std::string data = t.path + "/data";
  // The cases run in array order, and each arrange only adds to the state the one before left. "no
  // level" relies on "nothing" having cleared every box. The last case passes only because the
  // duplicate list stays in place with its second row turned off.
  const Case cases[] = {
      {"nothing", [&] { items.UncheckAll(); items.DeselectDictionaries(); }, "検索項目を選択してください。",
       items.Box(I::FullName)},
      {"no level", [&] { items.SetChecked(I::FullName, true); items.SetLevelIndex(-1); },
       "氏名検索方法を選択してください。", items.LevelList()},
      {"select all, empty keyword",
       [&] {
         // The level is set so the level check passes. Select-all then ticks the free keyword box
         // while its text is empty, so the check stops at the keyword.
         items.SetKeywordText(QString());
         items.SetLevelIndex(2);
         for (QAction* a : items.OperationMenu()->actions()) {
           if (a->text() == QStringLiteral("すべて選択する")) a->trigger();
         }
       },
       "フリーキーワードを入力してください。", items.KeywordBox()},
      {"six dictionaries",
       [&] {
         items.SetKeywordText(QStringLiteral("社外秘"));
         // Rows 0 to 5 make six selected dictionaries.
         for (int r = 0; r < 6; ++r) items.SetDictionarySelected(r, true);
       },
       "ユーザ辞書は同時に5つまでしか選択できません。", items.DictionaryList()},
      {"no target", [&] { items.DeselectDictionaries(); }, "検索対象を選択してください。", targets.ModeOption(true)},
      {"duplicate paths",
       [&] {
         // data and data/sub both selected overlap. data/sub is row 1, and the next case turns it
         // off.
         kensora::rules::PathSet set;
         set.Add(data);
         set.Add(data + "/sub");
         targets.ReplaceFileList(set);
       },
       "検索対象パスが重複して選択されています。サブフォルダやファイル等を対象から外してください。\n\n"},
      {"sub-folder deselected", [&] { targets.ToggleRow(1); }, ""},
  };
  for (const Case& c : cases) {
    // Clearing per case makes the size check count only this case's messages.
    prompter.seen.clear();
    c.arrange();
    kensora::scan::RunRequest request;
    const bool passed = window.CheckSearchStart(request);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(passed) << c.name << ": " << prompter.seen.join("|").toStdString();
      continue;
    }
    EXPECT_FALSE(passed) << c.name;
    ASSERT_EQ(prompter.seen.size(), 1) << c.name;
    // The prompter records "icon|text", so the check looks for icon 1 before the text. startsWith
    // is used because the duplicate message goes on with the path after its blank line.
    EXPECT_TRUE(prompter.seen[0].startsWith(QStringLiteral("1|") + QString::fromUtf8(c.message))) << c.name;
    // The duplicate case gives no focus widget, so its focus is not checked.
    if (c.focus != nullptr) {
      EXPECT_EQ(window.focusWidget(), c.focus) << c.name;
    }
  }
  EXPECT_TRUE(prompter.seen.isEmpty());
  // The duplicate message names the inner path.
  targets.ToggleRow(1);
  kensora::scan::RunRequest request;
  window.CheckSearchStart(request);
  EXPECT_TRUE(prompter.seen.last().endsWith(QString::fromStdString(data + "/sub")));
  targets.ToggleRow(1);

  // A chosen dictionary whose file went away after the list was filled is told, and the
  // search goes on without it.
  prompter.seen.clear();
  items.SelectDictionaryByName(QStringLiteral("DIC1"));
  items.SelectDictionaryByName(QStringLiteral("DIC2"));
  // The file is removed after the window filled its dictionary list. The check still passes, tells
  // this once, and keeps only DIC1 in the request.
  fs::remove(t.path + "/home/USERDIC/DIC2.UDC");
  ASSERT_TRUE(window.CheckSearchStart(request));
  EXPECT_EQ(prompter.seen, QStringList{QStringLiteral("1|ユーザ辞書データが存在しません。")});
  EXPECT_EQ(request.userDictionaryNames, std::vector<std::string>{"DIC1"});

  // The run options the window holds reach the request (the confirmation starts from them).
  home.Context().settings.IgnoreExclusions = 1;
  home.Context().settings.ShutdownAfterRun = 1;
  ASSERT_TRUE(window.CheckSearchStart(request));
  EXPECT_EQ(request.settings.IgnoreExclusions, 1);
  EXPECT_EQ(request.settings.ShutdownAfterRun, 1);
}

// The first window and its Home end at the closing brace. That brace is where SaveWindowState's
// output must already be on disk, because the second Home and window read only what was stored.
TEST(MainWindow, WindowStateIsSavedAndRestored) {
  App();
  TempDir t;
  fs::create_directories(t.path + "/a");
  {
    Home home(t.path + "/home");
    ScriptedPrompter prompter;
    MainWindow window(home.context, prompter);
    window.Items()->UncheckAll();
    window.Items()->SetChecked(I::Address, true);
    window.Items()->SetChecked(I::FullName, true);
    window.Items()->SetLevelIndex(4);
    window.Items()->SetKeywordText(QStringLiteral(" 極秘 "));
    window.Targets()->SetFileMode(true);
    kensora::rules::PathSet set;
    set.Add(t.path + "/a");
    set.Add(t.path + "/b.txt");
    window.Targets()->ReplaceFileList(set);
    // Row 1 is b.txt, which is turned off. In KENSORA.FLG each path is written after its selection
    // flag, "1" or "0".
    window.Targets()->ToggleRow(1);
    window.SaveWindowState();
    std::ifstream flg(home.Context().dataRoot + "KENSORA.FLG", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(flg)), {});
    EXPECT_NE(text.find("1" + t.path + "/a"), std::string::npos) << text;
    EXPECT_NE(text.find("0" + t.path + "/b.txt"), std::string::npos) << text;
    // The keyword is stored trimmed: " 極秘 " becomes "極秘".
    EXPECT_EQ(kensora::app::ReadSetting(home.Context().Root(), "SETTING", "フリーキーワード"), "極秘");
  }
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  EXPECT_TRUE(window.Items()->Checked(I::Address));
  EXPECT_TRUE(window.Items()->Checked(I::FullName));
  EXPECT_FALSE(window.Items()->Checked(I::Tel));
  EXPECT_EQ(window.Items()->LevelIndex(), 4);
  EXPECT_EQ(window.Items()->KeywordText(), QStringLiteral("極秘"));
  // On restore the free keyword box is ticked because the stored keyword is not empty.
  EXPECT_TRUE(window.Items()->Checked(I::FreeKeyWord));
  EXPECT_TRUE(window.Targets()->FileMode());
  ASSERT_EQ(window.Targets()->FileTargets().size(), 2u);
  EXPECT_EQ(window.Targets()->FileTargets()[0].selected, 1);
  EXPECT_EQ(window.Targets()->FileTargets()[1].selected, 0);

  // A level out of range in the settings chooses none.
  kensora::app::WriteSetting(home.Context().Root(), "SETTING", "名字件数", "9");
  MainWindow again(home.context, prompter);
  EXPECT_EQ(again.Items()->LevelIndex(), -1);
}

TEST(MainWindow, SectionsPanelsAndTextEdit) {
  App();
  TempDir t;
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  window.show();

  using S = MainWindow::Section;
  // The flags are ordered items, targets, results.
  auto flags = [&] {
    return std::vector<bool>{window.SectionExpanded(S::kItems), window.SectionExpanded(S::kTargets),
                             window.SectionExpanded(S::kResults)};
  };
  // Traced from the start state, one cycle folds items and targets, and the next opens all three.
  // After results are folded by hand, the cycle runs {T,T,F} → {F,T,F} → {F,T,T} → {F,F,T}.
  window.CycleSections();
  EXPECT_EQ(flags(), (std::vector<bool>{false, false, true}));
  window.CycleSections();
  EXPECT_EQ(flags(), (std::vector<bool>{true, true, true}));
  window.SetSectionExpanded(S::kResults, false);
  window.CycleSections();
  EXPECT_EQ(flags(), (std::vector<bool>{false, true, false}));
  window.CycleSections();
  EXPECT_EQ(flags(), (std::vector<bool>{false, true, true}));
  window.CycleSections();
  EXPECT_EQ(flags(), (std::vector<bool>{false, false, true}));

  // Clicking panel 6 shows the error event sheet, panel 7 the report.
  QLabel* panel6 = window.StatusPanel(6);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), panel6->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel6, &press);
  EXPECT_EQ(window.Results()->currentIndex(), 1);
  window.PanelClicked(7);
  EXPECT_EQ(window.Results()->currentIndex(), 2);
  EXPECT_EQ(window.StatusPanel(6)->toolTip(), QStringLiteral("エラーイベント情報"));

  // The target list edited as text: trimmed, blank lines and duplicates dropped, sorted.
  window.Targets()->SetFileMode(true);
  // The dialog is modal, so the handler is registered first. It runs from a timer inside the
  // dialog's exec.
  OnNextDialog<TextEditDialog>([&](TextEditDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("検索対象のファイルフォルダを指定して下さい。"));
    // The four input lines are "  /z  ", a blank line, "/a" and "/Z". The counter reads 3 without
    // the blank line. The result keeps /a and /z sorted, and "/Z" is dropped as a duplicate of
    // "/z", so paths are compared without regard to case and the first spelling stays.
    d.Editor()->setPlainText(QString::fromStdString("  " + t.path + "/z  \n\n" + t.path + "/a\n" + t.path + "/Z\n"));
    EXPECT_EQ(d.LineCount()->text(), QStringLiteral("3行"));
    d.accept();
  });
  window.Targets()->EditAsText();
  const auto& list = window.Targets()->FileList().Paths();
  EXPECT_EQ(list, (std::vector<std::string>{t.path + "/a", t.path + "/z"}));
  // The grid holds one row per kept path.
  EXPECT_EQ(window.Targets()->Grid()->rowCount(), 2);

  // A file that is not a search history log is refused with its message.
  WriteFile(t.path + "/bad.PLG", "not a log");
  // Nothing before this point in the test sends a message, so the refused content is message 0.
  // The missing file gives its own message as entry 1.
  EXPECT_FALSE(window.OpenLogFile(t.path + "/bad.PLG"));
  EXPECT_EQ(prompter.seen.value(0), QStringLiteral("1|ログファイルが不正です。"));
  EXPECT_FALSE(window.OpenLogFile(t.path + "/missing.PLG"));
  EXPECT_EQ(prompter.seen.value(1), QStringLiteral("1|指定されたログファイルが存在しません。"));
}
