#pragma once

#include <string>

namespace platform {

// Sets or removes a variable of the process's environment, as std::getenv
// and the programs the process starts then see it (setenv here, the C
// library's _putenv_s on Windows, which updates the system's copy too).
void set_environment_variable(const std::string& name, const std::string& value);
void unset_environment_variable(const std::string& name);

}  // namespace platform
