/*
 * Lets the operator tick folders on the fixed drives and adds them to a copy of the current target
 * set. Drive nodes are made at construction; a click or a tick lists a node's sub-folders once,
 * and kLoadedRole records that this was done. Ticking a node unticks all its ancestors and all its
 * loaded descendants, so no ticked folder ever lies inside another ticked one. The updating_ flag
 * keeps these check changes made by the dialog itself from re-entering OnChecked. OK adds every
 * ticked path to result_; cancel empties it.
 */
#include "ui/dialogs/multi_folder_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

#include "platform/drives.h"
#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/resources/pictures.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

// Item data roles: the folder's full path, and whether its sub-folders have already been listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

}  // namespace

// result_ starts as a copy of current, so after OK it holds the earlier paths plus the newly
// ticked ones.
MultiFolderDialog::MultiFolderDialog(const rules::PathSet& current, Prompter& prompter, QWidget* parent)
    : QDialog(parent), result_(current), prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMMFSG"));
  setWindowTitle(QStringLiteral("検索フォルダの複数選択画面"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* column = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("※検索対象フォルダをチェックしてください"), this);
  note->setStyleSheet(QStringLiteral("color:#0000ff"));
  column->addWidget(note);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  column->addWidget(tree_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &MultiFolderDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &MultiFolderDialog::reject);

  for (const SearchTarget& drive : platform::BuildDriveList()) {
    // Only fixed drives become root nodes; every other kind in the drive list is left out.
    if (drive.kindCode != platform::kKindFixed) continue;
    auto* node = new QTreeWidgetItem(tree_, {Qs(platform::DriveListText(drive.kindCode, drive.path, drive.source))});
    node->setData(0, kPathRole, Qs(drive.path));
    node->setIcon(0, Picture(QStringLiteral("hdd")));
    node->setCheckState(0, Qt::Unchecked);
  }
  // A click loads the node's children. Check changes the dialog makes itself happen while
  // updating_ is true and are ignored here.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { LoadChildren(node); });
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
    if (!updating_) OnChecked(node);
  });
  resize(Twips(6000, this), Twips(6600, this));
}

void MultiFolderDialog::LoadChildren(QTreeWidgetItem* node) {
  // The node is marked loaded before anything is listed. A second click, including one delivered
  // by the processEvents call below, then returns at once instead of adding the children twice.
  if (node == nullptr || node->data(0, kLoadedRole).toBool()) return;
  node->setData(0, kLoadedRole, true);
  QApplication::processEvents();
  const std::string folder = Ss(node->data(0, kPathRole).toString());
  std::error_code ec;
  // Errors do not throw. A folder that cannot be opened sets ec and gets no children; an error
  // while stepping ends the listing with the children found so far.
  std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
  // Giving a new child a check state emits itemChanged, so updating_ is raised to keep OnChecked
  // from running for it. The earlier value is put back afterwards.
  const bool old = updating_;
  updating_ = true;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    // Files and symbolic links are skipped, so a link to a directory does not become a node.
    if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
    auto* child = new QTreeWidgetItem(node, {Qs(it->path().filename().string())});
    child->setData(0, kPathRole, Qs(it->path().string()));
    child->setIcon(0, Picture(QStringLiteral("folder")));
    child->setCheckState(0, Qt::Unchecked);
  }
  updating_ = old;
  node->setExpanded(true);
}

void MultiFolderDialog::OnChecked(QTreeWidgetItem* node) {
  // Loads the children first, so the descendant walk below also covers the sub-folders of a node
  // that was never clicked open.
  LoadChildren(node);
  updating_ = true;
  // Every ancestor is unticked whatever the new state. Ticking /data/a after /data leaves only
  // /data/a ticked.
  for (QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent()) up->setCheckState(0, Qt::Unchecked);
  if (node->checkState(0) == Qt::Checked) {
    // Depth-first walk over the loaded descendants only; sub-folders that were never listed have
    // no items to untick.
    std::vector<QTreeWidgetItem*> stack{node};
    while (!stack.empty()) {
      QTreeWidgetItem* n = stack.back();
      stack.pop_back();
      for (int i = 0; i < n->childCount(); ++i) {
        n->child(i)->setCheckState(0, Qt::Unchecked);
        stack.push_back(n->child(i));
      }
    }
  }
  // OnChecked is only reached while updating_ is false, so false is its earlier value.
  updating_ = false;
}

void MultiFolderDialog::accept() {
  std::vector<std::string> checked;
  // Only items that exist are visited, so only folders from loaded levels can be returned.
  QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::Checked);
  for (; *it != nullptr; ++it) checked.push_back(Ss((*it)->data(0, kPathRole).toString()));
  // With nothing ticked, the dialog stays open after the warning.
  if (checked.empty()) {
    prompter_.Message(this, Prompter::Icon::Warning, QStringLiteral("フォルダが選択されていません。"));
    return;
  }
  for (const auto& p : checked) result_.Add(p);
  QDialog::accept();
}

void MultiFolderDialog::reject() {
  result_.Clear();
  QDialog::reject();
}

}  // namespace kensora::ui
