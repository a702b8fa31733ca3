#pragma once

#include <memory>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace re2 {
class RE2;
}

namespace standin {

// The `filter` / `exclude-filter` pair of groups and providers: each a list of
// regexes separated by backquotes; a name is kept when it matches one of the
// filter's (or there are none) and none of the exclude-filter's.
class NameFilter {
 public:
  NameFilter() = default;
  NameFilter(const std::string& filter, const std::string& exclude_filter);

  bool keeps(const std::string& name) const;

  // The core's error for a pattern that does not compile.
  static Status check(const std::string& text);

 private:
  std::vector<std::shared_ptr<const re2::RE2>> include_;
  std::vector<std::shared_ptr<const re2::RE2>> exclude_;
};

}  // namespace standin
