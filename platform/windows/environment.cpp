#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

void set_environment_variable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable there.
void unset_environment_variable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace platform
