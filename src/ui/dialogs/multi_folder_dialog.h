// The folder multi-selection dialog (KVFMMFSG): the fixed drives as a folder tree with a
// check box at every node, loaded one level at a time as the operator goes down.
#pragma once

#include <QDialog>

#include "rules/targets.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace kensora::ui {

class Prompter;

class MultiFolderDialog : public QDialog {
  Q_OBJECT

 public:
  MultiFolderDialog(const rules::PathSet& current, Prompter& prompter, QWidget* parent = nullptr);

  // The current list plus every checked folder after "OK"; empty after "キャンセル".
  const rules::PathSet& Result() const { return result_; }
  QTreeWidget* Tree() const { return tree_; }
  // Adds the sub-folders of a node (once).
  void LoadChildren(QTreeWidgetItem* node);

  void accept() override;
  void reject() override;

 private:
  void OnChecked(QTreeWidgetItem* node);

  rules::PathSet result_;
  Prompter& prompter_;
  QTreeWidget* tree_ = nullptr;
  bool updating_ = false;
};

}  // namespace kensora::ui
