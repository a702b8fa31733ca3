/*
 * Builds the local profile as YAML text in which only the subscription URL varies. The URL becomes
 * a quoted literal first and then goes into a fixed template of provider, groups, rule sets and
 * rules. The provider and rule paths in the template have to match the files that Stage writes.
 */
#include <fmt/format.h>

#include "json/writer.hpp"
#include "setup/preset/staging.hpp"

namespace preset {
namespace {

// Answers with 204 over HTTPS: the health check and the url-test group.
constexpr std::string_view kConnectivityCheck = "https://cp.cloudflare.com/generate_204";

// A JSON string literal as an HTML-safe JSON encoder writes it; it reads
// back as the same text in a YAML double-quoted scalar too.
std::string json_literal(std::string_view text) {
  std::string plain;
  json::Writer(plain).string(text);
  std::string out;
  for (char c : plain) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string Render(std::string_view url) {
  // The first matching rule wins, so MATCH has to stay last. The regular expression covers host
  // names without a dot, such as `nas`. The size limit and User-Agent repeat kMaxBodyBytes and
  // kUserAgent as literals and must change with them.
  return fmt::format(
      "mode: rule\n"
      "allow-lan: false\n"
      "proxy-providers:\n"
      "  PublicFeed:\n"
      "    type: http\n"
      "    url: {0}\n"
      "    path: ./providers/public.yaml\n"
      "    interval: 3600\n"
      "    proxy: DIRECT\n"
      "    size-limit: 4194304\n"
      "    header:\n"
      "      User-Agent: [\"tarnwell/v2.6.0\"]\n"
      "    health-check:\n"
      "      enable: true\n"
      "      url: {1}\n"
      "      interval: 300\n"
      "      lazy: true\n"
      "proxy-groups:\n"
      "  - name: 节点选择\n"
      "    type: select\n"
      "    proxies: [自动选择]\n"
      "    use: [PublicFeed]\n"
      "  - name: 自动选择\n"
      "    type: url-test\n"
      "    use: [PublicFeed]\n"
      "    url: {1}\n"
      "    interval: 300\n"
      "    tolerance: 50\n"
      "rule-providers:\n"
      "  LocalDomains:\n"
      "    type: file\n"
      "    behavior: domain\n"
      "    format: mrs\n"
      "    path: ./rules/local.mrs\n"
      "  Mainland:\n"
      "    type: file\n"
      "    behavior: domain\n"
      "    format: mrs\n"
      "    path: ./rules/mainland.mrs\n"
      "rules:\n"
      "  - DOMAIN,localhost,DIRECT\n"
      "  - DOMAIN-SUFFIX,local,DIRECT\n"
      "  - DOMAIN-REGEX,^[a-z]([a-z0-9-]*[a-z0-9])?$,DIRECT\n"
      "  - RULE-SET,LocalDomains,DIRECT\n"
      "  - GEOIP,private,DIRECT,no-resolve\n"
      "  - RULE-SET,Mainland,DIRECT\n"
      "  - GEOIP,CN,DIRECT\n"
      "  - MATCH,节点选择\n",
      json_literal(url), kConnectivityCheck);
}

}  // namespace preset
