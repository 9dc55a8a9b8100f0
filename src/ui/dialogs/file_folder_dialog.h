// The file/folder selection dialog (KVFMFFSG): the working list of search targets with path
// entry, browse buttons, drag and drop, the special-folder buttons and the search patterns.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "rules/patterns.h"
#include "rules/targets.h"

class QComboBox;
class QLayout;
class QLineEdit;
class QTreeWidget;

namespace kensora::ui {

class Prompter;

class FileFolderDialog : public QDialog {
  Q_OBJECT

 public:
  // dataRoot: with its trailing "/"; working: the list the dialog starts from.
  FileFolderDialog(std::string dataRoot, const rules::PathSet& working, Prompter& prompter,
                   QWidget* parent = nullptr);

  // The confirmed list after "OK"; empty after "キャンセル".
  const rules::PathSet& Result() const { return working_; }

  QTreeWidget* List() const { return list_; }
  QLineEdit* PathBox() const { return pathBox_; }
  QComboBox* PatternList() const { return patternList_; }

  // "追加" with the entry box's text.
  void AddEntered();
  // A shortcut button: the special folder of the keyword joins the list.
  void AddSpecialFolder(const char* keyword);
  // "検索パターン追加" with a given name (the input box's answer).
  void SavePatternAs(const QString& name);
  void DeleteChosenPattern();
  void AddDropped(const QStringList& paths);

  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLayout* MakeNoteRow();
  QLayout* MakeEntryRow();
  QWidget* MakeList();
  QLayout* MakeShortcutRow();
  QLayout* MakeBottomRow();
  void Redraw();
  void FillPatternList();

  std::string dataRoot_;
  rules::PathSet working_;
  Prompter& prompter_;
  std::vector<rules::PatternEntry> patterns_;
  QTreeWidget* list_ = nullptr;
  QLineEdit* pathBox_ = nullptr;
  QComboBox* patternList_ = nullptr;
};

}  // namespace kensora::ui
