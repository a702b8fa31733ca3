#pragma once

// Splits a script into commands of words, the way sh reads the few forms the
// tests write: 'single' and "double" quotes, "$@" as one word per argument,
// $$ as the process id, and ";", a line end, ">", ">>" and ">&2" as
// operators.
//
//   auto commands = split_script("echo run >> 'a b'; exit 1", args, pid);
//   // {{"echo", "run", ">>", "a b"}, {"exit", "1"}}

#include <optional>
#include <string>
#include <vector>

namespace scripted_program {

struct Word {
  std::string text;
  bool operator_ = false;  // an unquoted redirection
};

using Command = std::vector<Word>;

// Empty when a quote is left open.
std::optional<std::vector<Command>> split_script(const std::string& script, const std::vector<std::string>& args,
                                                 int pid);

}  // namespace scripted_program
