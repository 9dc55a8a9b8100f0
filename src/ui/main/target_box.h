// The "検索対象" section of the main window (KVFMMNGN): drive mode and file/folder mode,
// the search pattern row and its buttons, the target grid SpTarget, the overall progress
// line and the section's "操作" menu.
#pragma once

#include <QWidget>

#include <string>

#include "rules/patterns.h"
#include "rules/targets.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace kensora::ui {

class Prompter;

class TargetBox : public QWidget {
  Q_OBJECT

 public:
  // dataRoot: the data root with its trailing "/" (PATTERN/ lives there).
  TargetBox(std::string dataRoot, Prompter& prompter, QWidget* parent = nullptr);

  bool FileMode() const { return fileMode_; }
  void SetFileMode(bool fileMode);
  QRadioButton* ModeOption(bool fileMode) const { return fileMode ? fileOption_ : driveOption_; }

  rules::TargetTable& Targets() { return fileMode_ ? fileTargets_ : driveTargets_; }
  rules::TargetTable& FileTargets() { return fileTargets_; }
  rules::TargetTable& DriveTargets() { return driveTargets_; }
  const rules::PathSet& FileList() const { return fileList_; }

  // The file/folder list replaced by a set: sorted, the table rebuilt, the grid redrawn.
  void ReplaceFileList(const rules::PathSet& set);
  // Adds one path to the list (nothing when it is there); sorted, rebuilt, redrawn.
  bool AddPath(const std::string& path);
  // The list and table as KENSORA.FLG gave them (selection flags kept).
  void SetFileTargets(const rules::PathSet& list, const rules::TargetTable& table);
  void ClearFileList();
  void RemoveActiveRow();
  void RebuildDriveList();
  void FillPatternList();
  void SetAllSelected(bool on);
  void SelectLocalDisks();
  // Edits the list as text in KVFMTXED.
  void EditAsText();
  void OpenFileFolderDialog();
  void OpenMultiFolderDialog();
  void ChooseFile();
  void ChooseFolder();

  void Redraw();
  void RedrawRow(int index);
  // The row's selection toggled (not while searching).
  void ToggleRow(int row);
  void SetSearching(bool searching);
  // Run columns of a row of the current mode's table: bytes and files searched,
  // extracted files (kept when negative), state text; ClearRunColumns empties them on
  // every row.
  void SetRunColumns(int index, uint64_t bytes, uint64_t files, int32_t extracted);
  void SetState(int index, const std::string& state);
  void ClearRunColumns();

  QTableWidget* Grid() const { return grid_; }
  QComboBox* PatternList() const { return patternList_; }
  QPushButton* OperationButton() const { return operationButton_; }
  QMenu* DriveMenu() const { return driveMenu_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QWidget* ModeRow() const { return modeRow_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* ProgressPath() const { return progressPath_; }
  QLabel* ProgressPercent() const { return progressPercent_; }
  // Shows or hides and empties the overall progress line.
  void ShowProgress(bool shown);

 signals:
  void ModeChanged(bool fileMode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildModeRow();
  QTableWidget* BuildGrid();
  QHBoxLayout* BuildProgressRow();
  void BuildMenus();
  void ConnectCommands();
  void RebuildFileTable();
  QToolButton* MakeButton(const QString& name, const QString& text, const QString& picture,
                          const QString& tip);

  std::string dataRoot_;
  Prompter& prompter_;
  bool fileMode_ = false;
  bool searching_ = false;
  rules::PathSet fileList_;
  rules::TargetTable fileTargets_, driveTargets_;
  std::vector<rules::PatternEntry> patterns_;

  QRadioButton* driveOption_ = nullptr;
  QRadioButton* fileOption_ = nullptr;
  QWidget* modeRow_ = nullptr;
  QWidget* patternRow_ = nullptr;
  QComboBox* patternList_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progressPath_ = nullptr;
  QLabel* progressPercent_ = nullptr;
  QPushButton* operationButton_ = nullptr;
  QMenu* driveMenu_ = nullptr;
  QMenu* fileMenu_ = nullptr;
};

}  // namespace kensora::ui
