#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/result.hpp"

// The public-node subscription: its address, its download and the check of
// what came back.
//   QN_TRY(std::string url, preset::URL(slot_text));
//   QN_TRY(std::string body, preset::Fetch(url));
//   QN_TRY(preset::Inspection nodes, preset::Inspect(body));
namespace preset {

inline constexpr std::size_t kMaxUrlBytes = 4096;
inline constexpr std::size_t kMaxBodyBytes = 4'194'304;
inline constexpr std::size_t kMaxNodes = 2000;
inline constexpr std::string_view kUserAgent = "tarnwell/v2.6.0";

// The subscription address the text holds, trimmed; refused unless it is a
// plain HTTPS URL of a real host in visible ASCII.
Result<std::string> URL(std::string_view text);

// The redirect rule of Fetch: `requests_made` counts the first request and
// the redirects followed so far.
Status checkRedirect(std::string_view target, std::size_t requests_made);

// Downloads the subscription directly, never through a proxy.
Result<std::string> Fetch(std::string_view url);

struct Inspection {
  std::string provider_text;  // the nodes under `proxies`, as YAML
  std::size_t node_count = 0;
};

// Accepts one YAML document whose `proxies` list holds 1 to 2000 usable nodes.
Result<Inspection> Inspect(std::string_view body);

}  // namespace preset
