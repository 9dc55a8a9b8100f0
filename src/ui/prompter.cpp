/*
 * Turns prompts into modal Qt message boxes. MessageBoxPrompter builds each box itself and falls
 * back to the program's caption when it is given none. WindowPrompter converts an engine prompt's
 * icon, text and caption, and hands them to an injected Prompter. That call runs on the
 * application's thread, and the calling thread blocks until the box closes, so a worker gets its
 * answer synchronously.
 */
#include "ui/prompter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QPushButton>

#include "app/startup.h"

namespace kensora::ui {
namespace {

QMessageBox::Icon BoxIcon(Prompter::Icon icon) {
  switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Error: return QMessageBox::Critical;
  }
  // Reached only for a value outside the enum; such a box shows no icon.
  return QMessageBox::NoIcon;
}

Prompter::Icon FromPromptIcon(app::PromptIcon icon) {
  switch (icon) {
    case app::PromptIcon::Information: return Prompter::Icon::Information;
    case app::PromptIcon::Warning: return Prompter::Icon::Warning;
    case app::PromptIcon::Critical: return Prompter::Icon::Error;
    case app::PromptIcon::Question: return Prompter::Icon::Question;
  }
  return Prompter::Icon::Information;
}

// Runs `call` on the application's thread and waits for it.
template <typename Call>
void OnWindowThread(Call call) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application object, or when already on its thread, the call runs inline, because a
  // blocking queued call to the own thread would deadlock.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}

QString CaptionOf(const app::Prompt& prompt) {
  // The engine's default caption becomes an empty string, so Message and Ask put MessageCaption()
  // in its place.
  return prompt.caption == app::kPromptCaption ? QString() : QString::fromStdString(prompt.caption);
}

}  // namespace

void WindowPrompter::ShowMessage(const app::Prompt& prompt) {
  // Capturing the prompt by reference works because OnWindowThread returns only after the lambda
  // has run.
  OnWindowThread([&] {
    boxes_.Message(parent_.data(), FromPromptIcon(prompt.icon), QString::fromStdString(prompt.text), CaptionOf(prompt));
  });
}

bool WindowPrompter::AskQuestion(const app::Prompt& prompt) {
  bool answer = false;
  OnWindowThread([&] {
    answer = boxes_.Ask(parent_.data(), FromPromptIcon(prompt.icon), QString::fromStdString(prompt.text),
                        prompt.cancelByDefault, CaptionOf(prompt));
  });
  return answer;
}

QString MessageCaption() { return QString::fromUtf8(app::kMessageCaption); }

void MessageBoxPrompter::Message(QWidget* parent, Icon icon, const QString& text,
                                 const QString& caption) {
  QMessageBox box(BoxIcon(icon), caption.isEmpty() ? MessageCaption() : caption, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

bool MessageBoxPrompter::Ask(QWidget* parent, Icon icon, const QString& text, bool cancelDefault,
                             const QString& caption) {
  QMessageBox box(BoxIcon(icon), caption.isEmpty() ? MessageCaption() : caption, text,
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
  // Enter presses the default button, so with cancelDefault an Enter answers false.
  box.setDefaultButton(cancelDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace kensora::ui
