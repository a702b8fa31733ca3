#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brookwend/level.hpp"
#include "error/result.hpp"

namespace brookwend {

// A target filter read from a directive string: comma-separated entries, each
// "target=level" (the target and its "::" sub-targets, the longest matching
// target winning) or a bare level for every other target.
class EnvFilter {
 public:
  // Strict: refuses a string holding an entry it cannot read.
  static Result<EnvFilter> parse(std::string_view directives);
  // Lenient: skips entries it cannot read; never fails.
  static EnvFilter parse_lenient(std::string_view directives);

  bool enabled(std::string_view target, Level level) const;

  // The most verbose level any entry allows; cheaper than enabled().
  FilterLevel max_level() const { return max_level_; }

 private:
  struct Entry {
    std::string target;
    FilterLevel level;
  };
  static Result<EnvFilter> read(std::string_view directives, bool strict);

  std::vector<Entry> entries_;
  FilterLevel default_level_ = FilterLevel::Error;
  FilterLevel max_level_ = FilterLevel::Error;
};

}  // namespace brookwend
