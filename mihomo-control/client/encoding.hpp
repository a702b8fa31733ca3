#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mihomo {

// A name placed in a request path: every byte of its UTF-8 form but the ASCII
// letters and digits as "%" and two upper-case hex digits.
std::string encode_path_name(std::string_view name);

// Query pairs in application/x-www-form-urlencoded form: letters, digits and
// "*-._" kept, a space as "+", every other byte as %XX.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Leading slashes removed, all of them.
std::string_view strip_leading_slashes(std::string_view path);

}  // namespace mihomo
