// The search history log list (KVFMLOGS): the ".PLG" files of a folder, sorted by search
// time, to open one of them into the results section.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "app/system_settings.h"
#include "results/log_list.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace kensora::ui {

class Prompter;

class LogListDialog : public QDialog {
  Q_OBJECT

 public:
  // dataRoot with its trailing "/"; shownLog: the path of the log on screen (selected when listed).
  LogListDialog(std::string dataRoot, const SystemSettings& settings, std::string shownLog, Prompter& prompter,
                QWidget* parent = nullptr);

  // The chosen log after "OK"; empty otherwise.
  const std::string& ChosenPath() const { return chosen_; }
  QLineEdit* FolderBox() const { return folderBox_; }
  QTreeWidget* List() const { return list_; }
  QLabel* CountLabel() const { return count_; }

  void SetFolder(const QString& folder);
  void DeleteAll();
  void DeleteOne();
  void accept() override;
  void done(int result) override;

 private:
  void Refill();
  QString Folder() const;
  QString LocalFolder() const;
  bool ConfirmOutsideLocal();
  // The path of the log file in list row `row`, or empty after telling why there is none
  // (no row chosen, the folder gone, the file gone).
  std::string ChosenLogPath(int row);

  std::string dataRoot_;
  SystemSettings settings_;
  std::string shownLog_;
  Prompter& prompter_;
  std::string chosen_;
  std::vector<results::LogListEntry> entries_;
  QLineEdit* folderBox_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* count_ = nullptr;
  QRadioButton* ascending_ = nullptr;
};

}  // namespace kensora::ui
