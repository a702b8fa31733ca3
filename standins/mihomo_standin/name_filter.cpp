/*
 * Decides by regex which proxy names a group keeps. The constructor splits each text at backquotes
 * and compiles the pieces once, and keeps() then searches a name with them, the exclude list
 * having the last word. Bad patterns are not reported on construction, only by check().
 */
#include "mihomo_standin/name_filter.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

namespace standin {
namespace {

std::vector<std::string> patterns(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (!text.empty() && start <= text.size()) {
    std::size_t end = text.find('`', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are dropped, since an empty regex would match every name: "HK``JP" gives just
    // "HK" and "JP".
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::shared_ptr<const re2::RE2>> compile(const std::string& text) {
  std::vector<std::shared_ptr<const re2::RE2>> out;
  for (const auto& pattern : patterns(text)) out.push_back(std::make_shared<const re2::RE2>(pattern, re2::RE2::Quiet));
  return out;
}

bool any_match(const std::vector<std::shared_ptr<const re2::RE2>>& list, const std::string& name) {
  // A partial match, so a pattern may hit anywhere in the name unless it has anchors.
  return std::any_of(list.begin(), list.end(), [&](const auto& re) { return re2::RE2::PartialMatch(name, *re); });
}

}  // namespace

NameFilter::NameFilter(const std::string& filter, const std::string& exclude_filter)
    : include_(compile(filter)), exclude_(compile(exclude_filter)) {}

bool NameFilter::keeps(const std::string& name) const {
  if (!include_.empty() && !any_match(include_, name)) return false;
  return !any_match(exclude_, name);
}

Status NameFilter::check(const std::string& text) {
  for (const auto& pattern : patterns(text)) {
    re2::RE2 re(pattern, re2::RE2::Quiet);
    if (!re.ok()) return Error(fmt::format("error parsing regexp: {}", re.error()));
  }
  return {};
}

}  // namespace standin
