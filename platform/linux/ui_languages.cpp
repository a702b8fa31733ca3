/*
 * Builds the user's list of UI languages from environment variables, most wanted first. The
 * colon-separated LANGUAGE list is tried before the single-locale variables, and each entry passes
 * through the same conversion, which may drop it.
 */
#include "platform/ui_languages.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; the C and POSIX locales give "".
std::string language_name(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return {};
  std::string name(locale);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

// An unset variable and an empty one look the same to the callers.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  std::string_view list = env("LANGUAGE");
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    std::string name = language_name(list.substr(0, colon));
    if (!name.empty()) out.push_back(std::move(name));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (!out.empty()) return out;
  // The first variable that is set decides alone: LC_ALL=C with LANG=de_DE.UTF-8 gives an empty
  // list, not "de-DE".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view value = env(variable);
    if (value.empty()) continue;
    std::string name = language_name(value);
    if (!name.empty()) out.push_back(std::move(name));
    return out;
  }
  return out;
}

}  // namespace platform
