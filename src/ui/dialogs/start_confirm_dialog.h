// The start confirmation window (KVFMKSRN): the three search modes, the quick-search
// record count, the day of a date-specified search and the run options.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "app/system_settings.h"
#include "scan/run_state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace kensora::ui {

class Prompter;

// What the operator confirmed.
struct StartChoice {
  scan::SearchMode mode = scan::SearchMode::Normal;
  bool keepQuickRecords = false;
  std::string searchDay;  // "yyyy/mm/dd" in date mode
  bool autoSave = false;
  bool ignoreExclusions = false;
  bool shutdown = false;
};

class StartConfirmDialog : public QDialog {
  Q_OBJECT

 public:
  // recordCount: records of the condition's quick-search database; recount answers it
  // again after the quick-search history window (may be empty).
  StartConfirmDialog(const SystemSettings& settings, int64_t recordCount, Prompter& prompter,
                     QWidget* parent = nullptr);

  const StartChoice& Choice() const { return choice_; }
  void SetRecount(std::function<int64_t()> recount) { recount_ = std::move(recount); }

  QRadioButton* ModeOption(scan::SearchMode mode) const;
  QLineEdit* DayBox() const { return dayBox_; }
  QLabel* RecordLink() const { return recordLink_; }
  QCheckBox* KeepQuick() const { return keepQuick_; }
  QCheckBox* AutoSave() const { return autoSave_; }
  QCheckBox* IgnoreExclusions() const { return ignoreExclusions_; }
  QCheckBox* Shutdown() const { return shutdown_; }

  void accept() override;

 private:
  void ShowModeRows();
  void SetRecordCount(int64_t n);

  Prompter& prompter_;
  StartChoice choice_;
  std::function<int64_t()> recount_;
  QRadioButton* normal_ = nullptr;
  QRadioButton* quick_ = nullptr;
  QRadioButton* date_ = nullptr;
  QCheckBox* keepQuick_ = nullptr;
  QLabel* recordLink_ = nullptr;
  QWidget* dayRow_ = nullptr;
  QLineEdit* dayBox_ = nullptr;
  QCheckBox* autoSave_ = nullptr;
  QCheckBox* ignoreExclusions_ = nullptr;
  QCheckBox* shutdown_ = nullptr;
};

}  // namespace kensora::ui
