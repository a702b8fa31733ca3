#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mihomo_standin/config.hpp"

namespace standin {

class NameLookup;

struct ProviderContent {
  std::string text;
  std::string subscription_userinfo;
};

// A provider's text: a file's, or an HTTP provider's cached copy at its path
// while younger than `interval` seconds (any age when 0), else the body
// fetched with a plain GET and cached at the path; `refresh` always fetches.
// A failed fetch falls back to the cached copy when there is one.
boost::asio::awaitable<Result<ProviderContent>> load_provider_text(NameLookup& names, Vehicle vehicle, std::string url,
                                                                   std::filesystem::path path, int interval,
                                                                   bool refresh);

// A proxy provider's file: YAML with a `proxies` list.
Result<std::vector<ProxySpec>> parse_provider_proxies(std::string_view text);

// Entries of a rule provider's file: a YAML `payload` list, or the lines of a
// text file; binary (mrs) files are not read.
Result<std::vector<std::string>> read_provider_rules(std::string_view text, const std::string& format);

// subscription-userinfo "upload=1; download=2; total=3; expire=4" as the
// record's capitalised keys.
boost::json::object subscription_info(std::string_view header);

}  // namespace standin
