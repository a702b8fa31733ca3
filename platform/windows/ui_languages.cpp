#include "platform/ui_languages.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace platform {

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> languages;
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return languages;
  std::wstring buffer(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return languages;
  for (const wchar_t* name = buffer.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
    languages.push_back(windows_impl::narrow(name));
  }
  return languages;
}

}  // namespace platform
