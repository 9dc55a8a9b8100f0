/*
 * Implements the two prompters. StreamPrompter writes each prompt as one prefixed line, through
 * the writer set by SetWriter when there is one and otherwise to the stream, and answers every
 * question with its fixed answer. ScriptedPrompter records each prompt and pops answers from its
 * queue, falling back to whenEmpty. Each holds its mutex through every call, so calls from several
 * threads do not interleave.
 */
#include "app/prompter.h"

namespace kensora::app {

StreamPrompter::StreamPrompter(std::FILE* err, std::string prefix, bool answer)
    : err_(err), prefix_(std::move(prefix)), answer_(answer) {}

void StreamPrompter::SetWriter(std::function<void(const std::string& line)> writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

void StreamPrompter::Write(const std::string& line) {
  // The lock stays held while the writer runs, so a writer must not call back into this prompter.
  std::lock_guard lock(mutex_);
  if (writer_) {
    writer_(line);
    return;
  }
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
}

void StreamPrompter::ShowMessage(const Prompt& prompt) { Write(prefix_ + prompt.text); }

bool StreamPrompter::AskQuestion(const Prompt& prompt) {
  Write(prefix_ + prompt.text + (answer_ ? " -> OK" : " -> キャンセル"));
  return answer_;
}

ScriptedPrompter::ScriptedPrompter(std::vector<bool> answers, bool whenEmpty)
    : answers_(answers.begin(), answers.end()), whenEmpty_(whenEmpty) {}

void ScriptedPrompter::ShowMessage(const Prompt& prompt) {
  std::lock_guard lock(mutex_);
  // A message is recorded with answer true, as if OK were pressed.
  shown_.push_back(Shown{prompt, false, true});
}

bool ScriptedPrompter::AskQuestion(const Prompt& prompt) {
  std::lock_guard lock(mutex_);
  bool answer = whenEmpty_;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  shown_.push_back(Shown{prompt, true, answer});
  return answer;
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::Record() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void ScriptedPrompter::QueueAnswer(bool ok) {
  std::lock_guard lock(mutex_);
  answers_.push_back(ok);
}

}  // namespace kensora::app
