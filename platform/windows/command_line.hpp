#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::windows_impl {

// One argument quoted so that the C runtime's parser gives it back as is
// (quotes and the backslashes before them escaped).
std::wstring quote_argument(std::wstring_view argument);

// The command line of a program and its arguments: the program's path
// first, quoted, then each argument.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// The arguments alone, as ShellExecuteExW takes them.
std::wstring argument_line(const std::vector<std::string>& args);

// The process environment with these variables set on top (names compare
// without regard to case, as Windows compares them), as the block
// CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace platform::windows_impl
