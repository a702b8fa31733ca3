#pragma once

#include <string>
#include <string_view>
#include <vector>

// Display forms of URLs for logs, notices and error texts: scheme, host, port,
// short path segments and parameter names stay readable; credentials, long
// path segments, query values and fragments become "***".
namespace help {

std::string mask_url(std::string_view url);

// Masks every http:// or https:// URL inside a text. A URL ends before white
// space, a quote, an apostrophe, ")" or "]".
std::string mask_urls_in_text(std::string_view text);

// Each piece of 17 or more bytes becomes "***".
std::vector<std::string> mask_long_segments(const std::vector<std::string_view>& pieces);

}  // namespace help
