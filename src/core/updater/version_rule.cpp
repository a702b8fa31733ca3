/*
 * Parses versions and decides whether a release is offered over the running one. SemVer::parse
 * cuts the text into three numbers and two identifier lists, compare orders two parsed versions,
 * and version_comparator joins that order with the textual rule for local builds. Parsing yields
 * nothing for malformed text instead of a partial version.
 */
#include "core/updater/version_rule.hpp"

#include <algorithm>
#include <charconv>

namespace updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // Leading zeros are refused, so "0" passes and "01" does not; a value beyond 64 bits fails in
  // from_chars and is refused too.
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_rule) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Also catches empty parts, so "a..b", a trailing dot and an empty text are refused.
    if (!valid_identifier(part)) return std::nullopt;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Comparing digits as text avoids any size limit. Pre-release numbers have no leading zeros
    // after parse, so the longer one is larger: "9" comes before "10".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier sorts below one that is not all digits, as in "1" before "alpha".
  if (a_num != b_num) return a_num ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (int c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  // With an equal beginning the shorter list is lower: "rc" comes before "rc.1".
  return a.size() < b.size() ? -1 : 1;
}

std::string_view without_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  text = without_v(text);
  SemVer version;
  // The build part is cut off first because it may contain a dash: "1.2.3+a-b" has no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + joined(pre);
  if (!build.empty()) out += "+" + joined(build);
  return out;
}

int compare(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release, so 1.2.0-rc.1 is lower than 1.2.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_lists(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_lists(a.build, b.build);
}

bool is_build_of_release(std::string_view running, std::string_view candidate) {
  running = without_v(running);
  candidate = without_v(candidate);
  const auto plus = running.find('+');
  if (plus == std::string_view::npos || plus + 1 == running.size()) return false;
  const std::string_view release = running.substr(0, plus);
  if (release.find('-') != std::string_view::npos) return false;
  return candidate == release;
}

// Order alone would not offer 1.2.3 to a running "1.2.3+local", since build metadata sorts higher;
// the second rule does. It works on the text, so it also holds for a running version that parse
// refuses, such as "1.2.3+my_build".
bool version_comparator(std::string_view running, const SemVer& release) {
  if (auto current = SemVer::parse(running); current && compare(release, *current) > 0) return true;
  return is_build_of_release(running, release.to_string());
}

}  // namespace updater
