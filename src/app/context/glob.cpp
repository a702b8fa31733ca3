/*
 * Matches text against a wildcard pattern by recursion, trying ever longer runs for each star.
 */
#include "app/context/glob.hpp"

namespace app_context {

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() != '*') {
    return !text.empty() && text.front() == pattern.front() && glob_match(pattern.substr(1), text.substr(1), mode);
  }
  bool crosses = mode == GlobMode::Text || pattern.starts_with("**");
  std::string_view rest = pattern.substr(pattern.starts_with("**") ? 2 : 1);
  for (std::size_t taken = 0; taken <= text.size(); ++taken) {
    if (glob_match(rest, text.substr(taken), mode)) return true;
    if (taken < text.size() && !crosses && text[taken] == '/') return false;
  }
  return false;
}

}  // namespace app_context
