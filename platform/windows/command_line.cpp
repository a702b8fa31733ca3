#include "platform/windows/command_line.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace platform::windows_impl {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring argument_line(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += L' ';
    line += quote_argument(wide(arg));
  }
  return line;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program name is parsed by other rules: no escapes, just quotes.
  std::wstring line = L"\"" + program.native() + L"\"";
  if (!args.empty()) line += L" " + argument_line(args);
  return line;
}

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> names;
  for (const auto& [name, value] : overrides) names.push_back(fold_case(wide(name)));
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\\" name a drive's folder; they have no name.
    std::size_t equals = text.find(L'=', 1);
    std::wstring name = fold_case(text.substr(0, equals));
    bool replaced = false;
    for (const std::wstring& n : names) replaced = replaced || n == name;
    if (replaced) continue;
    block.append(text);
    block += L'\0';
  }
  if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : overrides) {
    block += wide(name) + L"=" + wide(value);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace platform::windows_impl
