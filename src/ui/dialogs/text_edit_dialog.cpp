/*
 * Edits a block of setting text in a plain-text box and can import it from or export it to text
 * files. An event filter on the editor and the two file buttons swaps the status bar hint on
 * focus, and every text change recounts the lines that are not blank. Callers read Text(): the
 * editor content with every line break turned into CR LF. Export writes that same text as UTF-8,
 * and Import replaces the editor content with a file's lines.
 */
#include "ui/dialogs/text_edit_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextStream>
#include <QVBoxLayout>

#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

const char kEditHint[] = "設定内容をテキスト編集することができます。";
const char kImportHint[] = "設定内容をテキストファイルからインポートします。";
const char kExportHint[] = "設定内容をテキストファイルへエクスポートします。";
const char kFilter[] = "テキストファイル(*.TXT *.txt)";

}  // namespace

TextEditDialog::TextEditDialog(const QString& prompt, const QString& text, Prompter& prompter, QWidget* owner)
    : QDialog(owner), prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMTXED"));
  setWindowTitle(prompt);
  editor_ = new QPlainTextEdit(this);
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setPlainText(text);
  import_ = new QPushButton(QStringLiteral("インポート"), this);
  export_ = new QPushButton(QStringLiteral("エクスポート"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  // OK is neither default nor auto-default, so Enter never presses it on its own.
  ok->setDefault(false);
  ok->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(import_);
  buttons->addWidget(export_);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  hint_ = new QLabel(QString::fromUtf8(kEditHint), status);
  lines_ = new QLabel(status);
  lines_->setMinimumWidth(Twips(1500, this));
  lines_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status->addWidget(hint_, 1);
  status->addPermanentWidget(lines_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 0);
  column->addWidget(editor_, 1);
  column->addLayout(buttons);
  column->addWidget(status);

  // FocusIn on these three widgets is caught in eventFilter to change the hint.
  for (QWidget* w : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(import_), static_cast<QWidget*>(export_)}) {
    w->installEventFilter(this);
  }
  connect(editor_, &QPlainTextEdit::textChanged, this, &TextEditDialog::CountLines);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(import_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromUtf8(kFilter));
    if (!file.isEmpty()) Import(file);
  });
  connect(export_, &QPushButton::clicked, this, [this] {
    QString file = QFileDialog::getSaveFileName(this, QString(), QString(), QString::fromUtf8(kFilter), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".TXT");
    if (QFileInfo::exists(file) &&
        !prompter_.Ask(this, Prompter::Icon::Question, QStringLiteral("指定されたファイルは既に存在します。上書きしますか？"))) {
      return;
    }
    Export(file);
  });
  // Counts once for the starting text, because setPlainText ran before textChanged was connected.
  CountLines();

  if (owner != nullptr) {
    // Takes the owner window's position and size; without an owner, only the size is set.
    setGeometry(owner->geometry());
  } else {
    resize(Twips(9000, this), Twips(6600, this));
  }
}

QString TextEditDialog::Text() const {
  // Lines are handed back ending in CR LF, as the callers split them.
  QString text = editor_->toPlainText();
  // CR LF pairs are first cut to LF so the second replace cannot produce CR CR LF. For example, a
  // CR LF b LF c ends as a CR LF b CR LF c.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

void TextEditDialog::CountLines() {
  int n = 0;
  for (const QString& line : editor_->toPlainText().split(QLatin1Char('\n'))) {
    // Lines of only white space do not count: the lines "a", "", " " and "b" give 2.
    if (!line.trimmed().isEmpty()) ++n;
  }
  lines_->setText(Thousands(n) + QStringLiteral("行"));
}

void TextEditDialog::Import(const QString& file) {
  QFile f(file);
  // A file that cannot be opened leaves the editor as it was, with no message.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  editor_->clear();
  // The editor is disabled while the file is read.
  editor_->setEnabled(false);
  QTextStream in(&f);
  QString text;
  while (!in.atEnd()) text += in.readLine() + QStringLiteral("\r\n");
  editor_->setPlainText(text);
  editor_->setEnabled(true);
}

bool TextEditDialog::Export(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(Text().toUtf8());
  // The flush result is the success answer; an open failure gives false.
  return f.flush();
}

bool TextEditDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == editor_) hint_->setText(QString::fromUtf8(kEditHint));
    if (watched == import_) hint_->setText(QString::fromUtf8(kImportHint));
    if (watched == export_) hint_->setText(QString::fromUtf8(kExportHint));
  }
  // The base filter still runs, so the focus events still reach their widgets.
  return QDialog::eventFilter(watched, event);
}

}  // namespace kensora::ui
