// The "検索項目" section of the main window (KVFMMNGN): the eleven item check boxes with
// their rules, the free keyword box, the name search level list, the user dictionary
// list and the section's "操作" menu with its presets.
#pragma once

#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "rules/user_dictionary.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace kensora::ui {

class SearchItemsBox : public QWidget {
  Q_OBJECT

 public:
  // The check boxes in the order of the window.
  enum Item {
    FullName, LastName, Address, Tel, CreditCard, Mail, FreeKeyWord, Bank, ConfDoc, PassWord, PiInfo,
    kItemCount
  };

  // userDicFolder: the USERDIC/ folder whose dictionaries the list offers.
  explicit SearchItemsBox(std::string userDicFolder, QWidget* parent = nullptr);

  QCheckBox* Box(Item item) const { return boxes_[item]; }
  QComboBox* LevelList() const { return levelList_; }
  QListWidget* DictionaryList() const { return dictionaryList_; }
  QPlainTextEdit* KeywordBox() const { return keywordBox_; }
  QPushButton* DictionaryButton() const { return dictionaryButton_; }
  QPushButton* OperationButton() const { return operationButton_; }
  QMenu* OperationMenu() const { return operationMenu_; }

  bool Checked(Item item) const;
  void SetChecked(Item item, bool on);
  // The trimmed keyword text.
  QString KeywordText() const;
  void SetKeywordText(const QString& text);
  int LevelIndex() const;
  void SetLevelIndex(int index);

  // Refills the dictionary list from the folder with nothing selected.
  void FillDictionaryList();
  const std::vector<rules::UserDicEntry>& Catalogue() const { return catalogue_; }
  // Selected dictionaries as list positions, in list order.
  std::vector<int> SelectedDictionaries() const;
  QStringList SelectedDictionaryNames() const;
  void SetDictionarySelected(int row, bool on);
  void SelectDictionaryByName(const QString& name);

  // The menu's commands.
  void UncheckAll();
  void CheckAll();
  void SelectFirstDictionaries();
  void DeselectDictionaries();
  // Checks exactly the given boxes and deselects every dictionary.
  void Preset(std::initializer_list<Item> items);

  // The free keyword text as it is kept after the box loses the focus: line breaks
  // become ","; blanks around commas and doubled commas go; a final "," is removed.
  static QString NormaliseKeywords(const QString& text);

 signals:
  void DictionarySettingsRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void LayOutControls();
  void BuildMenu();
  void OnBoxToggled(Item item, bool on);
  void PaintCaption(Item item);
  void UpdateDictionaryLabel();

  std::string userDicFolder_;
  std::array<QCheckBox*, kItemCount> boxes_{};
  QComboBox* levelList_ = nullptr;
  QListWidget* dictionaryList_ = nullptr;
  QLabel* dictionaryLabel_ = nullptr;
  QPlainTextEdit* keywordBox_ = nullptr;
  QPushButton* dictionaryButton_ = nullptr;
  QPushButton* operationButton_ = nullptr;
  QMenu* operationMenu_ = nullptr;
  std::vector<rules::UserDicEntry> catalogue_;
};

}  // namespace kensora::ui
