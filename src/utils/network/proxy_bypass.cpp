/*
 * Splits a bypass list at semicolons and commas, trims each entry and rewrites it on its own. An
 * entry with no equivalent comes back as an empty string and drops out, and the rest keep their
 * order. Duplicates are kept as well.
 */
#include "utils/network/proxy_bypass.hpp"

#include <fmt/format.h>

namespace network {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_octet(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// "10.*" or "192.168.*": the leading octets and a range of the rest.
std::string octet_range(std::string_view entry) {
  std::string address;
  int octets = 0;
  std::string_view rest = entry;
  while (octets < 4) {
    const std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    // A closing "*" has no dot after it, so this test must come before the one that rejects a
    // missing dot.
    if (part == "*") break;
    if (!is_octet(part) || dot == std::string_view::npos) return {};
    address.append(part).append(".");
    ++octets;
    rest.remove_prefix(dot + 1);
  }
  if (octets == 0 || octets == 4) return {};
  // Everything after the first wildcard must be wildcards too.
  for (std::string_view tail = rest; !tail.empty();) {
    const std::size_t dot = tail.find('.');
    if (tail.substr(0, dot) != "*") return {};
    tail = dot == std::string_view::npos ? std::string_view() : tail.substr(dot + 1);
  }
  for (int zero = octets; zero < 4; ++zero) address.append(zero == 3 ? "0" : "0.");
  return fmt::format("{}/{}", address, octets * 8);
}

// Needs a non-empty entry, since front() is read. "*.lan" becomes ".lan", while "*.a.*" has a
// second wildcard, goes on to octet_range and comes back empty.
std::string curl_entry(std::string_view entry) {
  if (entry == "*") return "*";
  if (entry.find('*') == std::string_view::npos) return entry.front() == '<' ? std::string() : std::string(entry);
  if (entry.starts_with("*.") && entry.find('*', 1) == std::string_view::npos) return std::string(entry.substr(1));
  return octet_range(entry);
}

}  // namespace

std::string no_proxy_list(std::string_view bypass) {
  std::string list;
  while (!bypass.empty()) {
    const std::size_t end = bypass.find_first_of(";,");
    const std::string_view written = trimmed(bypass.substr(0, end));
    const std::string entry = written.empty() ? std::string() : curl_entry(written);
    if (!entry.empty()) list.append(list.empty() ? "" : ",").append(entry);
    bypass = end == std::string_view::npos ? std::string_view() : bypass.substr(end + 1);
  }
  return list;
}

}  // namespace network
