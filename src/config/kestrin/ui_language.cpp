#include "config/kestrin/ui_language.hpp"

#include <algorithm>
#include <optional>

namespace kestrin {
namespace {

constexpr std::string_view kFallback = "zh";

struct Alias {
  std::string_view tag;
  std::string_view code;
};

constexpr Alias kAliases[] = {
    {"ja", "jp"},      {"ja-jp", "jp"},     {"jp", "jp"},      {"zh", "zh"},       {"zh-cn", "zh"},
    {"zh-hans", "zh"}, {"zh-sg", "zh"},     {"zh-my", "zh"},   {"zh-chs", "zh"},   {"zh-tw", "zhtw"},
    {"zh-hk", "zhtw"}, {"zh-hant", "zhtw"}, {"zh-mo", "zhtw"}, {"zh-cht", "zhtw"},
};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return fold(x) == fold(y);
  });
}

std::optional<std::string_view> available(std::string_view code) {
  for (std::string_view locale : available_locales()) {
    if (same_ignoring_ascii_case(locale, code)) return locale;
  }
  return std::nullopt;
}

std::optional<std::string_view> match(std::string_view tag) {
  for (const Alias& alias : kAliases) {
    if (alias.tag != tag) continue;
    if (auto locale = available(alias.code)) return locale;
  }
  return available(tag);
}

std::string normalised_tag(std::string_view name) {
  std::string tag(name);
  for (char& c : tag) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

const std::vector<std::string_view>& available_locales() {
  static const std::vector<std::string_view> locales{"ar", "de", "en", "es", "fa", "id", "jp",  "ko",
                                                     "pt", "ru", "tr", "tt", "vi", "zh", "zhtw"};
  return locales;
}

std::string language_for(const std::vector<std::string>& preferred) {
  if (preferred.empty() || preferred.front().empty()) return std::string(kFallback);
  std::string tag = normalised_tag(preferred.front());
  for (;;) {
    if (auto locale = match(tag)) return std::string(*locale);
    const std::size_t dash = tag.rfind('-');
    if (dash == std::string::npos) return std::string(kFallback);
    tag.resize(dash);
  }
}

}  // namespace kestrin
