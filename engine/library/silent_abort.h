// EAbort: the silent abort. An operation that the user (or a hook answering for the user) has
// chosen to abandon raises it; callers up the stack end what they were doing without showing
// an error.
#pragma once

#include <exception>

namespace norvik {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace norvik
