/*
 * Builds a JSON rule list whose fields all derive from the rule's index, so equal counts give
 * equal bytes; payload() supplies the text that fits each type.
 */
#include "rules_reply.hpp"

#include <fmt/format.h>

namespace {

constexpr const char* kTypes[] = {"DomainSuffix", "DomainKeyword", "IPCIDR", "Domain", "RuleSet", "GeoIP"};
constexpr const char* kRegions[] = {"🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇩🇪 德国", "🇸🇬 新加坡"};

std::string payload(std::size_t index, const char* type) {
  std::string_view t(type);
  if (t == "IPCIDR") return fmt::format("{}.{}.{}.0/24", 1 + index % 223, index % 251, index % 241);
  // RuleSet falls on indexes 4, 10, 16 and so on, all even, so just set-0 and set-2 occur.
  if (t == "RuleSet") return fmt::format("set-{}", index % 4);
  if (t == "GeoIP") return "CN";
  return fmt::format("site{}-{:04x}.example.com", index, (index * 2654435761u) & 0xffff);
}

}  // namespace

std::string make_rules_reply(std::size_t count) {
  std::string out = R"({"rules":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    const char* type = i + 1 == count ? "Match" : kTypes[i % 6];
    const std::string proxy = i % 7 == 0 ? std::string("DIRECT") : fmt::format("{} 分组 {}", kRegions[i % 5], i % 20);
    // Tested after Match has replaced the last type, so a last rule at index 5 gets -1, not
    // GeoIP's 0.
    const int size = std::string_view(type) == "GeoIP" ? 0 : -1;
    fmt::format_to(std::back_inserter(out), R"({{"index":{},"type":"{}","payload":"{}","proxy":"{}","size":{}}})", i,
                   type, i + 1 == count ? "" : payload(i, type), proxy, size);
  }
  out += "]}\n";
  return out;
}
