// Pictures of the windows for review and for the manual: PNG files named by window code
// in the build tree's screenshots/ folder, with real content (a finished search of the
// sample files). Run alone with: ctest -L screenshots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include "ui/dialogs/countdown_dialog.h"
#include "ui/dialogs/file_folder_dialog.h"
#include "ui/dialogs/log_list_dialog.h"
#include "ui/dialogs/multi_folder_dialog.h"
#include "ui/dialogs/start_confirm_dialog.h"
#include "ui/dialogs/text_edit_dialog.h"
#include "ui/dialogs/version_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/search_items_box.h"
#include "ui/main/target_box.h"
#include "window_fixture.h"

using namespace kensora::ui;
using namespace kensora::ui::testing;

namespace {

// The trailing slash lets Save append the code and ".png" directly.
const QString kFolder = QStringLiteral(KENSORA_BINARY_DIR "/screenshots/");

// Every picture goes through this helper.
void Save(QWidget& w, const QString& code) {
  QDir().mkpath(kFolder);
  w.show();
  // The window is shown and events are run for 50 ms so layout and painting finish before grab().
  // An ASSERT failing in this void helper leaves only the helper, not the test.
  QTest::qWait(50);
  const QPixmap picture = w.grab();
  ASSERT_FALSE(picture.isNull()) << code.toStdString();
  ASSERT_TRUE(picture.save(kFolder + code + QStringLiteral(".png"))) << code.toStdString();
}

}  // namespace

// The finished search needs content. Beside the three samples, 400 minutes files are written, and
// every seventh (i % 7 == 0, that is 58 of them) holds contact data. Rows therefore keep arriving
// while files remain, which leaves time to take the searching picture.
TEST(Screenshots, EveryWindow) {
  App();
  TempDir t;
  const std::string tree = t.path + "/顧客データ";
  fs::create_directories(tree + "/2024年度");
  const fs::path samples = fs::path(KENSORA_SOURCE_DIR) / "samples";
  fs::copy_file(samples / "memo_utf8.txt", tree + "/打ち合わせメモ.txt");
  fs::copy_file(samples / "customers_sjis.txt", tree + "/2024年度/顧客一覧.txt");
  fs::copy_file(samples / "contacts_utf16le.txt", tree + "/連絡先.txt");
  for (int i = 0; i < 400; ++i) {
    WriteFile(tree + "/2024年度/議事録" + std::to_string(i) + ".txt",
              i % 7 == 0 ? "連絡先 03-3456-7890 佐藤一郎 ichiro@example.co.jp\n" : "議題のみ\n");
  }
  // Two dictionary files give the dictionary list entries to show.
  for (const char* name : {"取引先", "社員名簿"}) WriteFile(t.path + "/home/USERDIC/" + name + ".UDC", "x");
  Home home(t.path + "/home");
  ScriptedPrompter prompter;
  MainWindow window(home.context, prompter);
  window.resize(1366, 740);
  using I = SearchItemsBox::Item;
  window.Items()->UncheckAll();
  for (I i : {I::FullName, I::Address, I::Tel, I::Mail, I::CreditCard}) window.Items()->SetChecked(i, true);
  window.Items()->SetLevelIndex(2);
  window.Targets()->SetFileMode(true);
  kensora::rules::PathSet list;
  list.Add(tree);
  list.Add(t.path + "/home/USERDIC");
  window.Targets()->ReplaceFileList(list);
  // The file list is sorted, so rows are matched by path. Every row that is not the tree (here
  // USERDIC) is turned off.
  for (int r = 0; r < 2; ++r) {
    if (window.Targets()->FileTargets()[r].path != tree) window.Targets()->ToggleRow(r);
  }
  Save(window, QStringLiteral("KVFMMNGN-idle"));

  // The start confirmation, then the search with a picture taken while it runs.
  OnNextDialog<StartConfirmDialog>([](StartConfirmDialog& d) {
    Save(d, QStringLiteral("KVFMKSRN"));
    d.ModeOption(kensora::scan::SearchMode::Normal)->setChecked(true);
    d.accept();
  });
  bool searchingTaken = false;
  // Once the findings sheet (sheet 0) holds three rows, the search is paused for the picture. The
  // second PauseSearch resumes it, because the call toggles. searchingTaken keeps it to one
  // picture.
  QObject::connect(&window.Controller(), &RunController::RowAdded, &window, [&] {
    if (searchingTaken || window.ShownGrid().GetSheet(0).RowCount() < 3) return;
    searchingTaken = true;
    window.PauseSearch();
    Save(window, QStringLiteral("KVFMMNGN-searching"));
    window.PauseSearch();
  });
  QSignalSpy ended(&window, &MainWindow::SearchEnded);
  window.StartSearch();
  // The wait runs the event loop, so the row handler above fires. The 120 s limit bounds the
  // 400-file search.
  ASSERT_TRUE(ended.wait(120000));
  EXPECT_TRUE(searchingTaken);
  window.PanelClicked(5);
  Save(window, QStringLiteral("KVFMMNGN-results"));
  window.PanelClicked(7);
  Save(window, QStringLiteral("KVFMMNGN-report"));

  {
    // The LOG folder is added only to this dialog's copy, leaving list unchanged for the dialogs
    // below.
    kensora::rules::PathSet working = list;
    working.Add(t.path + "/home/LOG");
    FileFolderDialog dialog(home.Context().dataRoot, working, prompter, &window);
    Save(dialog, QStringLiteral("KVFMFFSG"));
  }
  {
    MultiFolderDialog dialog(list, prompter, &window);
    // The first top-level folder's children are loaded so the picture shows an opened level.
    if (dialog.Tree()->topLevelItemCount() > 0) dialog.LoadChildren(dialog.Tree()->topLevelItem(0));
    Save(dialog, QStringLiteral("KVFMMFSG"));
  }
  {
    QString text;
    // Lines end in CRLF, as the dialog is given stored text.
    for (const auto& p : list) text += QString::fromStdString(p) + QStringLiteral("\r\n");
    TextEditDialog dialog(QStringLiteral("検索対象のファイルフォルダを指定して下さい。"), text, prompter);
    dialog.resize(720, 420);
    Save(dialog, QStringLiteral("KVFMTXED"));
  }
  {
    LogListDialog dialog(home.Context().dataRoot, home.Context().settings, window.LogPath(), prompter, &window);
    // A current item is set only when the log list has one, so an empty list is still pictured.
    if (dialog.List()->topLevelItemCount() > 0) dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
    Save(dialog, QStringLiteral("KVFMLOGS"));
  }
  {
    CountdownDialog dialog(&window);
    dialog.SetStep(120);
    Save(dialog, QStringLiteral("KVFMPRGS"));
  }
  {
    VersionDialog dialog(QString::fromStdString(home.Context().versionText), &window);
    Save(dialog, QStringLiteral("version"));
  }
}
