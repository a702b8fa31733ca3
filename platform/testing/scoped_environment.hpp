#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.hpp"

namespace platform::testing {

// Sets a variable of the process's environment for the life of the object,
// then puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set_environment_variable(name_, value);
  }
  ~ScopedEnvironment() {
    if (old_) {
      set_environment_variable(name_, *old_);
    } else {
      unset_environment_variable(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace platform::testing
