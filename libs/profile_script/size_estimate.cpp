/*
 * Estimates the length of a value's JSON text by walking the tree, formatting only the floats.
 * Containers add up their parts, recursing once per level; brackets and commas of arrays count
 * nothing, so an empty array or object comes to 0.
 */
#include "profile_script/size_estimate.hpp"

#include "json/float_text.hpp"

namespace profile_script {

namespace {

std::uint64_t digits(std::uint64_t n) {
  std::uint64_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

// Subtracting as unsigned also covers the smallest int64, whose negation doesn't fit the signed
// type.
std::uint64_t magnitude(std::int64_t n) { return n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n); }

struct Estimate {
  std::uint64_t operator()(std::nullptr_t) const { return 4; }
  std::uint64_t operator()(bool) const { return 4; }
  std::uint64_t operator()(std::uint64_t u) const { return digits(u); }
  // One more for the minus sign: -42 gives 2 + 1 = 3.
  std::uint64_t operator()(std::int64_t i) const { return digits(magnitude(i)) + 1; }
  std::uint64_t operator()(double f) const { return json::float_json_text(f).size(); }
  std::uint64_t operator()(const std::string& s) const { return s.size() + 2; }
  std::uint64_t operator()(const JsonArray& array) const {
    std::uint64_t total = 0;
    for (const auto& element : array) total += estimate_json_size(element);
    return total;
  }
  std::uint64_t operator()(const JsonObject& object) const {
    std::uint64_t total = 0;
    // Key ab with value 7 counts 2 + 1 + 4 = 7.
    for (const auto& member : object.members()) total += member.key.size() + estimate_json_size(member.value) + 4;
    return total;
  }
};

}  // namespace

std::uint64_t estimate_json_size(const JsonValue& value) { return std::visit(Estimate{}, value.storage()); }

}  // namespace profile_script
