/*
 * Builds the search-item section: one check box per caption with its object name, a name-level
 * list, a one-line keyword box, a checkable list of the user dictionaries in the given folder, a
 * settings button and an "操作" button with a preset menu. The constructor must build the widgets
 * before laying them out, building the menu and filling the list, since those steps use them.
 * Toggle and text handlers keep the ticks consistent: last name requires full name, and keyword
 * text ticks its box. Ticked boxes and a list with any ticked dictionary show a blue caption.
 * Keyword text is turned into one comma-separated line when the box loses focus.
 */
#include "ui/main/search_items_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "rules/system_dictionary.h"
#include "ui/resources/pictures.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

// Entry i is the caption and object name of boxes_[i], the box of Item(i), so the order must
// follow the Item values.
const char* const kCaptions[] = {"氏名",         "名字のみ",     "住所",
                                 "電話番号",     "クレジットカード番号", "メールアドレス",
                                 "フリーキーワード", "口座情報", "機密文書",
                                 "パスワード情報", "個人情報キーワード"};
const char* const kNames[] = {"CheckFullName", "CheckLastName", "CheckAddress", "CheckTel",
                              "CheckCreditCard", "CheckMail", "CheckFreeKeyWord", "CheckBank",
                              "CheckConfDoc", "CheckPassWord", "CheckPiInfo"};
const char kKeywordNote[] = "※半角カンマ( , )で複数指定可能です。";

}  // namespace

SearchItemsBox::SearchItemsBox(std::string userDicFolder, QWidget* parent)
    : QWidget(parent), userDicFolder_(std::move(userDicFolder)) {
  BuildControls();
  LayOutControls();
  BuildMenu();
  FillDictionaryList();
  // Each caption gets its starting colour; later toggles repaint through OnBoxToggled.
  for (int i = 0; i < kItemCount; ++i) PaintCaption(Item(i));
}

void SearchItemsBox::BuildControls() {
  for (int i = 0; i < kItemCount; ++i) {
    boxes_[i] = new QCheckBox(QString::fromUtf8(kCaptions[i]), this);
    boxes_[i]->setObjectName(QString::fromLatin1(kNames[i]));
    // Each box passes its own Item to OnBoxToggled.
    connect(boxes_[i], &QCheckBox::toggled, this, [this, i](bool on) { OnBoxToggled(Item(i), on); });
  }
  levelList_ = new QComboBox(this);
  levelList_->setObjectName(QStringLiteral("ComboNameMaxCount"));
  // Each entry shows the level's text and keeps its count as item data.
  for (const auto& level : rules::kNameLevels) levelList_->addItem(QString::fromUtf8(level.text), level.count);
  // No level is chosen at the start, so LevelIndex returns -1 and the placeholder shows.
  levelList_->setCurrentIndex(-1);
  levelList_->setPlaceholderText(QStringLiteral("氏名検索方法"));

  keywordBox_ = new QPlainTextEdit(this);
  keywordBox_->setObjectName(QStringLiteral("TextFreeKeyWord"));
  keywordBox_->setToolTip(QString::fromUtf8(kKeywordNote));
  keywordBox_->setPlaceholderText(QString::fromUtf8(kKeywordNote));
  keywordBox_->setTabChangesFocus(true);
  keywordBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // One line high while idle; eventFilter grows it to two lines while it has focus.
  keywordBox_->setFixedHeight(keywordBox_->fontMetrics().height() + 10);
  keywordBox_->installEventFilter(this);
  connect(keywordBox_, &QPlainTextEdit::textChanged, this, [this] {
    // Trimmed text decides the tick: any text ticks the box, and clearing the text unticks it.
    SetChecked(FreeKeyWord, !KeywordText().isEmpty());
  });

  dictionaryLabel_ = new QLabel(QStringLiteral("ユーザ辞書"), this);
  dictionaryList_ = new QListWidget(this);
  dictionaryList_->setObjectName(QStringLiteral("ListUserDic"));
  dictionaryList_->installEventFilter(this);
  // Any check change in the list recolours the dictionary label.
  connect(dictionaryList_, &QListWidget::itemChanged, this, [this] { UpdateDictionaryLabel(); });
  dictionaryButton_ = new QPushButton(QStringLiteral("設定"), this);
  dictionaryButton_->setObjectName(QStringLiteral("CommandUserDic"));
  connect(dictionaryButton_, &QPushButton::clicked, this, &SearchItemsBox::DictionarySettingsRequested);
  operationButton_ = new QPushButton(Picture(QStringLiteral("operation")), QStringLiteral("操作"), this);
  operationButton_->setObjectName(QStringLiteral("CommandOperation1"));
}

// Left: the check boxes in three rows; right: the dictionaries and "操作".
void SearchItemsBox::LayOutControls() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(Twips(180, this));
  grid->setVerticalSpacing(2);
  grid->addWidget(boxes_[FullName], 0, 0);
  grid->addWidget(boxes_[LastName], 0, 1);
  grid->addWidget(levelList_, 0, 2, 1, 2);
  grid->addWidget(boxes_[Address], 1, 0);
  grid->addWidget(boxes_[Tel], 1, 1);
  grid->addWidget(boxes_[CreditCard], 1, 2);
  grid->addWidget(boxes_[Mail], 1, 3);
  grid->addWidget(boxes_[Bank], 2, 0);
  grid->addWidget(boxes_[ConfDoc], 2, 1);
  grid->addWidget(boxes_[PassWord], 2, 2);
  grid->addWidget(boxes_[PiInfo], 2, 3);
  auto* keywordRow = new QHBoxLayout;
  keywordRow->addWidget(boxes_[FreeKeyWord]);
  keywordRow->addWidget(keywordBox_, 1);
  grid->addLayout(keywordRow, 3, 0, 1, 4);
  grid->setColumnStretch(4, 1);

  auto* dictionaryColumn = new QVBoxLayout;
  dictionaryColumn->setSpacing(2);
  auto* dictionaryHead = new QHBoxLayout;
  dictionaryHead->addWidget(dictionaryLabel_);
  dictionaryHead->addStretch(1);
  dictionaryHead->addWidget(dictionaryButton_);
  dictionaryColumn->addLayout(dictionaryHead);
  dictionaryColumn->addWidget(dictionaryList_, 1);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(Twips(300, this), 2, 4, 2);
  row->addLayout(grid, 3);
  row->addLayout(dictionaryColumn, 1);
  auto* operationColumn = new QVBoxLayout;
  operationColumn->addStretch(1);
  operationColumn->addWidget(operationButton_);
  row->addLayout(operationColumn);
  dictionaryList_->setMinimumWidth(Twips(2800, this));
  // The list takes the height the check boxes leave it.
  dictionaryList_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  // Even so, the list keeps at least two lines.
  dictionaryList_->setMinimumHeight(dictionaryList_->fontMetrics().height() * 2 + 8);
}

// The section's "操作" menu with its presets, opened at the pointer.
void SearchItemsBox::BuildMenu() {
  operationMenu_ = new QMenu(QStringLiteral("検索項目"), this);
  operationMenu_->addAction(QStringLiteral("すべて解除する"), this, [this] {
    UncheckAll();
    DeselectDictionaries();
  });
  // Ticks every box and the first five dictionaries.
  operationMenu_->addAction(QStringLiteral("すべて選択する"), this, [this] {
    CheckAll();
    SelectFirstDictionaries();
  });
  operationMenu_->addSeparator();
  operationMenu_->addAction(QStringLiteral("ユーザ辞書をすべて解除する"), this, [this] { DeselectDictionaries(); });
  operationMenu_->addAction(QStringLiteral("ユーザ辞書をすべて選択する"), this, [this] { SelectFirstDictionaries(); });
  operationMenu_->addSeparator();
  operationMenu_->addAction(QStringLiteral("[氏名]+[住所]"), this, [this] { Preset({FullName, Address}); });
  operationMenu_->addAction(QStringLiteral("[氏名]+[電話番号]"), this, [this] { Preset({FullName, Tel}); });
  operationMenu_->addAction(QStringLiteral("[氏名]+[住所]+[電話番号]"), this,
                            [this] { Preset({FullName, Address, Tel}); });
  operationMenu_->addAction(QStringLiteral("[氏名]+[住所]+[電話番号]+[クレジット]+[メール]"), this,
                            [this] { Preset({FullName, Address, Tel, CreditCard, Mail}); });
  // Opens on press at the pointer position read then. setDown(false) stops the button from staying
  // pressed while the menu is open.
  connect(operationButton_, &QPushButton::pressed, this, [this] {
    const QPoint at = QCursor::pos();
    operationButton_->setDown(false);
    operationMenu_->popup(at);
  });
}

bool SearchItemsBox::Checked(Item item) const { return boxes_[item]->isChecked(); }

void SearchItemsBox::SetChecked(Item item, bool on) { boxes_[item]->setChecked(on); }

// Surrounding spaces and line ends are trimmed, so a box holding only spaces reads as empty.
QString SearchItemsBox::KeywordText() const { return keywordBox_->toPlainText().trimmed(); }

void SearchItemsBox::SetKeywordText(const QString& text) { keywordBox_->setPlainText(text); }

int SearchItemsBox::LevelIndex() const { return levelList_->currentIndex(); }

void SearchItemsBox::SetLevelIndex(int index) { levelList_->setCurrentIndex(index); }

void SearchItemsBox::OnBoxToggled(Item item, bool on) {
  // Ticking full name with no level chosen selects level 1. Unticking full name unticks last name,
  // and ticking last name ticks full name, so last name is never ticked alone. Each inner
  // setChecked runs this method again for the other box, which repaints its caption.
  if (item == FullName && on && levelList_->currentIndex() < 0) levelList_->setCurrentIndex(1);
  if (item == FullName && !on) boxes_[LastName]->setChecked(false);
  if (item == LastName && on) boxes_[FullName]->setChecked(true);
  PaintCaption(item);
}

void SearchItemsBox::PaintCaption(Item item) {
  boxes_[item]->setStyleSheet(boxes_[item]->isChecked() ? QStringLiteral("color:#0000ff") : QString());
}

void SearchItemsBox::FillDictionaryList() {
  // catalogue_ is replaced by the folder's current catalogue.
  catalogue_ = rules::SetUserDicCatalogue(userDicFolder_);
  // Signals are blocked so that clearing and adding items fire no itemChanged for each one; the
  // label is updated once at the end instead.
  const QSignalBlocker block(dictionaryList_);
  dictionaryList_->clear();
  for (const auto& entry : catalogue_) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.name), dictionaryList_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  UpdateDictionaryLabel();
}

// Returns the row numbers of the ticked dictionaries, in list order.
std::vector<int> SearchItemsBox::SelectedDictionaries() const {
  std::vector<int> rows;
  for (int r = 0; r < dictionaryList_->count(); ++r) {
    if (dictionaryList_->item(r)->checkState() == Qt::Checked) rows.push_back(r);
  }
  return rows;
}

QStringList SearchItemsBox::SelectedDictionaryNames() const {
  QStringList names;
  for (int r : SelectedDictionaries()) names << dictionaryList_->item(r)->text();
  return names;
}

void SearchItemsBox::SetDictionarySelected(int row, bool on) {
  // A row out of range gives no item and is ignored.
  if (auto* item = dictionaryList_->item(row)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void SearchItemsBox::SelectDictionaryByName(const QString& name) {
  if (name.isEmpty()) return;
  for (int r = 0; r < dictionaryList_->count(); ++r) {
    // Every row with that name is ticked, and rows already ticked stay ticked.
    if (dictionaryList_->item(r)->text() == name) SetDictionarySelected(r, true);
  }
}

void SearchItemsBox::UncheckAll() {
  for (auto* box : boxes_) box->setChecked(false);
}

void SearchItemsBox::CheckAll() {
  for (auto* box : boxes_) box->setChecked(true);
}

void SearchItemsBox::SelectFirstDictionaries() {
  // Ticks rows 0 to 4 and unticks the rest; a list with fewer than five rows is ticked in full.
  for (int r = 0; r < dictionaryList_->count(); ++r) SetDictionarySelected(r, r < 5);
}

void SearchItemsBox::DeselectDictionaries() {
  for (int r = 0; r < dictionaryList_->count(); ++r) SetDictionarySelected(r, false);
}

// A preset replaces the ticks: everything is unticked, the listed boxes are ticked, and
// dictionaries are unticked too.
void SearchItemsBox::Preset(std::initializer_list<Item> items) {
  UncheckAll();
  for (Item i : items) boxes_[i]->setChecked(true);
  DeselectDictionaries();
}

void SearchItemsBox::UpdateDictionaryLabel() {
  dictionaryLabel_->setStyleSheet(SelectedDictionaries().empty() ? QString() : QStringLiteral("color:#0000ff"));
}

QString SearchItemsBox::NormaliseKeywords(const QString& text) {
  // Blank text is returned unchanged.
  if (text.trimmed().isEmpty()) return text;
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral(","));
  s.replace(QLatin1Char('\r'), QLatin1Char(','));
  s.replace(QLatin1Char('\n'), QLatin1Char(','));
  // Each pass turns ",," into "," and removes one ASCII or full-width space beside each comma. For
  // example, "a ,\nb" becomes "a ,,b" and then "a,b" in the first pass. Ten passes bound the work,
  // so more than ten spaces beside a comma would remain.
  for (int i = 0; i < 10; ++i) {
    s.replace(QStringLiteral(",,"), QStringLiteral(","));
    s.replace(QStringLiteral("　,"), QStringLiteral(","));
    s.replace(QStringLiteral(",　"), QStringLiteral(","));
    s.replace(QStringLiteral(" ,"), QStringLiteral(","));
    s.replace(QStringLiteral(", "), QStringLiteral(","));
  }
  // Only one trailing comma is dropped: "a, " gives "a," and then "a".
  if (s.endsWith(QLatin1Char(','))) s.chop(1);
  return s;
}

bool SearchItemsBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == keywordBox_) {
    const int line = keywordBox_->fontMetrics().height();
    if (event->type() == QEvent::FocusIn) {
      // While focused the box is two lines high, plus 14 px.
      keywordBox_->setFixedHeight(line * 2 + 14);
    } else if (event->type() == QEvent::FocusOut) {
      keywordBox_->setFixedHeight(line + 10);
      const QString now = keywordBox_->toPlainText();
      const QString normal = NormaliseKeywords(now);
      // The text is written back only when it changed, because setPlainText fires textChanged,
      // which sets the box's tick again.
      if (normal != now) keywordBox_->setPlainText(normal);
    }
  } else if (watched == dictionaryList_ && event->type() == QEvent::FocusOut) {
    // Leaving the list clears its current item; ticks are kept.
    dictionaryList_->setCurrentItem(nullptr);
  }
  // The base filter's result is returned, so every event still reaches the watched widget.
  return QWidget::eventFilter(watched, event);
}

}  // namespace kensora::ui
