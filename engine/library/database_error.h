// EDatabaseError: the data-access layer's database error, an exception with a plain message
// text. The data-access framework (platform/data) and the dataset components raise it for
// their own checks ("Missing table name"); the engine exception derives from it. It lives in
// the base library so that both the engine and the framework, which does not depend on the
// engine, share this one class.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace norvik {

class EDatabaseError : public std::exception {
 public:
  explicit EDatabaseError(std::string message) : FMessage(std::move(message)) {}

  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 protected:
  // A sentence added to the message after a space.
  void AppendSentence(std::string_view sentence) {
    FMessage += ' ';
    FMessage += sentence;
  }

 private:
  std::string FMessage;
};

}  // namespace norvik
