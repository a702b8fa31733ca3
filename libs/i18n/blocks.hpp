#pragma once

#include <span>
#include <string_view>

// The text blocks the build generates from locales/*.json, one per locale in
// ascending order of the codes: "<count>;" then per entry
// "<key bytes>,<text bytes>;<key><text>".
namespace i18n {

struct LocaleBlock {
  std::string_view code;
  std::string_view block;
};

std::span<const LocaleBlock> locale_blocks();

}  // namespace i18n
