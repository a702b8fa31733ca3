#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace clash {

// Where a delay test goes, read from the URL the front end sent.
//
//   QN_TRY(DelayTarget target, delay_target("https://example.com/generate_204"));
//   // target.https, target.host "example.com", target.port 443
struct DelayTarget {
  bool https = false;
  // The host as the URL writes it, an IPv6 address in brackets.
  std::string host;
  std::uint16_t port = 0;
  // The parsed URL written back (lower-case scheme and host, no fragment):
  // the request line through the proxy carries this, never the raw text.
  std::string serialized;
};

// Fails with the parser's message, or "Invalid URL: no host".
Result<DelayTarget> delay_target(std::string_view url);

}  // namespace clash
