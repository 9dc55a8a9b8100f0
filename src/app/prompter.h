// Messages and questions the program's flows must show, through one small interface: the
// desktop program answers with message boxes, kensora-scan writes to standard error, and
// tests script the answers and read what was shown.
//
// Every box carries the caption "確認" unless a question names a caption of its own. A
// failure that stops an operation uses the warning icon, a notice the information icon, a
// question OK and Cancel (it goes on only on OK).
//
// A Prompter may be called from the thread that runs a search: an implementation that
// shows windows passes the call to its window thread and waits for the answer.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kensora::app {

inline constexpr const char* kPromptCaption = "確認";

enum class PromptIcon { Information, Warning, Critical, Question };

struct Prompt {
  std::string text;
  PromptIcon icon = PromptIcon::Information;
  std::string caption = kPromptCaption;
  bool cancelByDefault = false;  // questions that can destroy data
};

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A message with one OK button.
  void Message(std::string text, PromptIcon icon) { ShowMessage(Prompt{std::move(text), icon}); }
  // An OK/Cancel question: true on OK.
  bool Ask(std::string text, PromptIcon icon) { return AskQuestion(Prompt{std::move(text), icon}); }

  virtual void ShowMessage(const Prompt& prompt) = 0;
  virtual bool AskQuestion(const Prompt& prompt) = 0;
};

// kensora-scan's prompter: each message is one "kensora-scan: TEXT" line on standard
// error. Nobody is there to answer a question, so it is written with the fixed answer
// ("TEXT -> OK" or "TEXT -> キャンセル").
class StreamPrompter : public Prompter {
 public:
  explicit StreamPrompter(std::FILE* err, std::string prefix = "kensora-scan: ",
                          bool answer = false);
  // Where the lines go instead of the stream (e.g. past a progress line).
  void SetWriter(std::function<void(const std::string& line)> writer);

  void ShowMessage(const Prompt& prompt) override;
  bool AskQuestion(const Prompt& prompt) override;

 private:
  void Write(const std::string& line);

  std::mutex mutex_;
  std::FILE* err_;
  std::string prefix_;
  bool answer_;
  std::function<void(const std::string&)> writer_;
};

// The prompter of tests: records every prompt and answers questions from a queue (OK
// when the queue is empty, unless told otherwise). Safe to call from any thread.
class ScriptedPrompter : public Prompter {
 public:
  explicit ScriptedPrompter(std::vector<bool> answers = {}, bool whenEmpty = true);

  void ShowMessage(const Prompt& prompt) override;
  bool AskQuestion(const Prompt& prompt) override;

  struct Shown {
    Prompt prompt;
    bool question = false;
    bool answer = false;
  };
  std::vector<Shown> Record() const;
  void QueueAnswer(bool ok);

 private:
  mutable std::mutex mutex_;
  std::deque<bool> answers_;
  bool whenEmpty_;
  std::vector<Shown> shown_;
};

}  // namespace kensora::app
