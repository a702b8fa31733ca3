#pragma once

#include <optional>
#include <string>
#include <vector>

#include "declare/data_type.hpp"

namespace declare {

// One argument as the command's body names it (snake_case); the front end
// sends it under lower_camel_case(name).
struct CommandArgument {
  std::string name;
  DataType shape;
};

// What the front end may call: one per command, in command-table order.
// Arguments the shell supplies itself (application handle, managed state)
// are not listed. `result` is absent for commands that declare none; a
// command that may fail declares result_of(T, E).
struct CommandSignature {
  bool is_async = true;
  std::string name;
  std::vector<CommandArgument> arguments;
  std::optional<DataType> result;
  std::optional<std::string> doc;  // verbatim, leading blank included
  std::optional<std::string> deprecation;
};

}  // namespace declare
