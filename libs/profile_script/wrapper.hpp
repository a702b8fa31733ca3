#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace profile_script {

inline constexpr std::size_t kMaxNameLength = 1024;

// The console every run gets: each method hands the JSON text of its first
// argument (indented by two spaces) to __kestrin_log__.
std::string_view console_source();

// The console of a check: every method accepts anything and does nothing.
std::string_view silent_console_source();

// The name as the text between the quotes of a single-quoted JavaScript
// string literal: backslash, quote, line feed and carriage return are escaped,
// which is all that can end such a literal; every other byte stays as it is.
std::string escape_name(std::string_view name);

// The text evaluated for a run: the script, then the call of main with the
// configuration and the escaped name; a throw yields the error marker text.
std::string wrapper_text(std::string_view script, std::string_view escaped_name);

// The text that marks a failure caught inside the wrapper.
inline constexpr std::string_view kErrorFlag = "__error_flag__";

}  // namespace profile_script
