#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The built-in text tables: fifteen locales, the same keys in each. A lookup
// answers in the calling thread's view of the current locale, falling back by
// cutting the locale at "-" and then to "zh"; a key no table holds comes back
// unchanged.
//
//   i18n::apply_language("zh-CN");
//   std::string_view exit = i18n::translate("tray.exit");  // "退出"
namespace i18n {

// The text of `key`; never allocates for a built-in text. The result lives
// as long as the process, or as long as `key` when no table holds it.
std::string_view translate(std::string_view key);

// Makes `code` the process-wide current locale; other threads see it at
// their next lookup.
void set_locale(std::string_view code);
std::string current_locale();

// A supported code (as spelled in supported_locales()) for a language tag
// such as "zh_CN", "en-US" or "ja-JP", or nothing.
std::optional<std::string> normalize_locale(std::optional<std::string_view> tag);

// The current locale from a settings language: its code, else "zh".
void apply_language(std::string_view language);

// The locale to start with: the settings language's code, else the system
// language's, else "zh".
std::string startup_locale(std::optional<std::string_view> language, std::optional<std::string_view> system);

// The codes of all tables in ascending byte order.
const std::vector<std::string_view>& supported_locales();

}  // namespace i18n
