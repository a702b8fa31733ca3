/*
 * Considers the first preferred language alone; an empty list and a name that normalize_locale
 * cannot map both end at "zh".
 */
#include "config/kestrin/ui_language.hpp"

#include "i18n/i18n.hpp"

namespace kestrin {

std::string language_for(const std::vector<std::string>& preferred) {
  std::optional<std::string> code;
  if (!preferred.empty()) code = i18n::normalize_locale(preferred.front());
  return code.value_or("zh");
}

}  // namespace kestrin
