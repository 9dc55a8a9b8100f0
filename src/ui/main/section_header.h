// The header of a collapsible section of the main window: a picture ("OPEN" or "CLOSE")
// and an underlined caption under a hand pointer; a click on either asks to toggle.
#pragma once

#include <QWidget>

class QLabel;

namespace kensora::ui {

class SectionHeader : public QWidget {
  Q_OBJECT

 public:
  SectionHeader(const QString& caption, QWidget* parent = nullptr);
  void SetExpanded(bool expanded);
  bool Expanded() const { return expanded_; }

 signals:
  void Toggled();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* picture_ = nullptr;
  QLabel* caption_ = nullptr;
  bool expanded_ = true;
};

}  // namespace kensora::ui
