/*
 * Decides which routing rule applies to a host and port. match_rules() walks the rules in order
 * and returns the first hit, sending RuleSet rules to rule_set_matches() and the rest to
 * matches(). A Classical set translates its entries through rule_type_name() and comes back to
 * matches(), so both paths share the same tests. Hosts are compared as given, without DNS lookups,
 * so an address rule can't match a domain name.
 */
#include "mihomo_standin/rules.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <re2/re2.h>

#include "mihomo_standin/ascii.hpp"

namespace standin {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool in_cidr(const std::string& host, const std::string& cidr) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  if (ec) return false;
  if (address.is_v4()) {
    auto network = boost::asio::ip::make_network_v4(cidr, ec);
    if (ec) return false;
    auto net = network.network().to_uint();
    auto mask = network.netmask().to_uint();
    return (address.to_v4().to_uint() & mask) == (net & mask);
  }
  auto network = boost::asio::ip::make_network_v6(cidr, ec);
  if (ec) return false;
  auto a = address.to_v6().to_bytes();
  auto n = network.network().to_bytes();
  unsigned bits = network.prefix_length();
  // Compares whole bytes first, then the leading bits of the next one. A /20 checks two bytes with
  // FF and the third with F0, then stops; a /0 compares nothing and matches any IPv6 address.
  for (unsigned i = 0; i < 16 && bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
    unsigned mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((a[i] & mask) != (n[i] & mask)) return false;
  }
  return true;
}

bool port_matches(unsigned short port, const std::string& spec) {
  std::size_t start = 0;
  // Items are separated by a comma or a slash. With "80,8000-8100/443", port 8080 fails the first
  // item and matches the second.
  while (start <= spec.size()) {
    std::size_t end = spec.find_first_of(",/", start);
    if (end == std::string::npos) end = spec.size();
    std::string_view item(spec.data() + start, end - start);
    std::size_t dash = item.find('-');
    unsigned low = 0;
    unsigned high = 0;
    std::from_chars(item.data(), item.data() + (dash == std::string_view::npos ? item.size() : dash), low);
    // A single port is treated as a range of one.
    high = low;
    if (dash != std::string_view::npos) std::from_chars(item.data() + dash + 1, item.data() + item.size(), high);
    if (port >= low && port <= high) return true;
    start = end + 1;
  }
  return false;
}

// A domain rule set's entry: "+.a.com" (a.com and below), ".a.com" (below
// only), "*.a.com" (one label below) or the exact name.
bool domain_entry_matches(const std::string& entry, const std::string& name) {
  std::string pattern = ascii_lower(entry);
  // Keeping the dot in the suffix test stops "+.a.com" from matching "ba.com". `name` must already
  // be in lower case, as only the entry is lowered here.
  if (pattern.rfind("+.", 0) == 0) return name == pattern.substr(2) || ends_with(name, pattern.substr(1));
  if (pattern.rfind(".", 0) == 0) return ends_with(name, pattern);
  if (pattern.rfind("*.", 0) == 0) {
    std::string suffix = pattern.substr(1);
    // What stands before the suffix must be one non-empty label: "x.a.com" leaves "x" and matches,
    // while "y.x.a.com" leaves "y.x" and doesn't.
    return ends_with(name, suffix) && name.size() > suffix.size() &&
           name.substr(0, name.size() - suffix.size()).find('.') == std::string::npos;
  }
  return name == pattern;
}

// Declared early because rule_set_matches() calls it before its definition.
bool matches(const RuleSpec& rule, const std::string& host, unsigned short port);

bool rule_set_matches(const RuleProvider& set, const std::string& host, unsigned short port) {
  const std::string& behavior = set.spec.behavior;
  std::string name = ascii_lower(host);
  for (const auto& entry : set.entries) {
    if (behavior == "Domain" && domain_entry_matches(entry, name)) return true;
    if (behavior == "IPCIDR" && in_cidr(host, entry)) return true;
    if (behavior != "Classical") continue;
    std::size_t comma = entry.find(',');
    if (comma == std::string::npos) continue;
    auto type = rule_type_name(entry.substr(0, comma));
    std::string payload = entry.substr(comma + 1);
    payload = payload.substr(0, payload.find(','));
    // matches() has no case for RuleSet, so a set naming another set can't recurse.
    if (type && matches(RuleSpec{*type, payload, "", {}}, host, port)) return true;
  }
  return false;
}

bool matches(const RuleSpec& rule, const std::string& host, unsigned short port) {
  std::string name = ascii_lower(host);
  std::string payload = ascii_lower(rule.payload);
  if (rule.type == "Match") return true;
  if (rule.type == "Domain") return name == payload;
  if (rule.type == "DomainSuffix") return name == payload || ends_with(name, "." + payload);
  if (rule.type == "DomainKeyword") return name.find(payload) != std::string::npos;
  // Uses the original host and pattern, since lowering a pattern would change its meaning, for
  // example \D into \d. The match is unanchored, so part of the host is enough.
  if (rule.type == "DomainRegex") return re2::RE2::PartialMatch(host, re2::RE2(rule.payload));
  if (rule.type == "IPCIDR") return in_cidr(host, rule.payload);
  if (rule.type == "DstPort") return port_matches(port, rule.payload);
  // Types known to rule_type_name() but not tested above, such as GeoIP or ProcessName, never
  // match, and the search goes on to the next rule.
  return false;
}

}  // namespace

std::optional<std::string> rule_type_name(std::string_view keyword) {
  // Keywords are matched exactly, including case. IP-CIDR and IP-CIDR6 share a type because
  // in_cidr() picks the family from the address. The transparent comparator allows lookup by
  // string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"DOMAIN", "Domain"},
      {"DOMAIN-SUFFIX", "DomainSuffix"},
      {"DOMAIN-KEYWORD", "DomainKeyword"},
      {"DOMAIN-REGEX", "DomainRegex"},
      {"DOMAIN-WILDCARD", "DomainWildcard"},
      {"GEOSITE", "GeoSite"},
      {"GEOIP", "GeoIP"},
      {"SRC-GEOIP", "SrcGeoIP"},
      {"IP-ASN", "IPASN"},
      {"SRC-IP-ASN", "SrcIPASN"},
      {"IP-CIDR", "IPCIDR"},
      {"IP-CIDR6", "IPCIDR"},
      {"SRC-IP-CIDR", "SrcIPCIDR"},
      {"IP-SUFFIX", "IPSuffix"},
      {"SRC-IP-SUFFIX", "SrcIPSuffix"},
      {"SRC-PORT", "SrcPort"},
      {"DST-PORT", "DstPort"},
      {"IN-PORT", "InPort"},
      {"IN-TYPE", "InType"},
      {"IN-USER", "InUser"},
      {"IN-NAME", "InName"},
      {"PROCESS-NAME", "ProcessName"},
      {"PROCESS-PATH", "ProcessPath"},
      {"PROCESS-NAME-REGEX", "ProcessNameRegex"},
      {"PROCESS-PATH-REGEX", "ProcessPathRegex"},
      {"NETWORK", "Network"},
      {"UID", "Uid"},
      {"DSCP", "DSCP"},
      {"RULE-SET", "RuleSet"},
      {"SUB-RULE", "SubRules"},
      {"AND", "AND"},
      {"OR", "OR"},
      {"NOT", "NOT"},
      {"MATCH", "Match"},
  };
  auto it = kNames.find(keyword);
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

std::optional<RuleMatch> match_rules(const std::vector<RuleSpec>& rules, const std::string& host, unsigned short port,
                                     const std::map<std::string, RuleProvider>& rule_sets) {
  for (const auto& rule : rules) {
    // A PASS rule is skipped before testing, so it never ends the search.
    if (rule.target == "PASS") continue;
    bool hit = false;
    if (rule.type == "RuleSet") {
      auto set = rule_sets.find(rule.payload);
      // A rule naming an unknown set is a miss, not an error.
      hit = set != rule_sets.end() && rule_set_matches(set->second, host, port);
    } else {
      hit = matches(rule, host, port);
    }
    if (hit) return RuleMatch{rule.target, rule.type, rule.payload};
  }
  return std::nullopt;
}

}  // namespace standin
