#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The client's rule for offering a release over the running version.
namespace updater {

// A semantic version: major.minor.patch, "-" pre-release, "+" build.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  // Leading "v" characters are not part of the version.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Semantic-version order, then build metadata: none before some, then
// identifier by identifier.
int compare(const SemVer& a, const SemVer& b);

// A local build "X+meta" of the running client is replaced by release X.
bool is_build_of_release(std::string_view running, std::string_view candidate);

// Whether `release` is offered while `running` runs.
bool version_comparator(std::string_view running, const SemVer& release);

}  // namespace updater
