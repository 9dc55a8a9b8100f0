// The outcome of an engine call that can fail and that a window must explain: success,
// or the message to show (the text the operator reads, used as it stands).
#pragma once

#include <string>
#include <utility>

namespace kensora::app {

class Status {
 public:
  Status() = default;  // success
  static Status Ok() { return {}; }
  static Status Error(std::string message) {
    Status s;
    s.ok_ = false;
    s.message_ = std::move(message);
    return s;
  }
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  bool ok_ = true;
  std::string message_;
};

}  // namespace kensora::app
