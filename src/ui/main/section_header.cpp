/*
 * Builds a clickable section header: a picture label and a bold, underlined caption side by side,
 * both under a hand cursor. SetExpanded stores the state and swaps the pixmap; a press on either
 * label only emits Toggled, leaving the owner to call SetExpanded.
 */
#include "ui/main/section_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "ui/resources/pictures.h"

namespace kensora::ui {

SectionHeader::SectionHeader(const QString& caption, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(4);
  picture_ = new QLabel(this);
  caption_ = new QLabel(caption, this);
  QFont f = caption_->font();
  f.setUnderline(true);
  f.setBold(true);
  caption_->setFont(f);
  caption_->setStyleSheet(QStringLiteral("color:#1b4a80"));
  row->addWidget(picture_);
  row->addWidget(caption_);
  row->addStretch(1);
  picture_->setCursor(Qt::PointingHandCursor);
  caption_->setCursor(Qt::PointingHandCursor);
  SetExpanded(true);
}

void SectionHeader::SetExpanded(bool expanded) {
  expanded_ = expanded;
  picture_->setPixmap(PicturePixmap(expanded ? QStringLiteral("section-open") : QStringLiteral("section-close"), 16));
}

void SectionHeader::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // A press on the empty stretch right of the caption emits nothing; every press still goes on to
  // the base class.
  if (picture_->geometry().contains(p) || caption_->geometry().contains(p)) emit Toggled();
  QWidget::mousePressEvent(event);
}

}  // namespace kensora::ui
