/*
 * Finds countries by two- or three-letter code through hash indexes, each built on the first
 * lookup of its kind and kept until exit.
 */
#include <string>
#include <unordered_map>

#include "media_unlock/country_codes.hpp"

namespace media_unlock {
namespace {

using Index = std::unordered_map<std::string_view, Country>;

// The member pointer selects the key column. Keys are views, so the table's text must outlive the
// index; for a repeated key, emplace keeps the first entry.
Index index_by(std::string_view Country::*column) {
  Index index;
  for (const Country& country : countries()) index.emplace(country.*column, country);
  return index;
}

std::optional<Country> find(const Index& index, std::string_view code) {
  auto found = index.find(code);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<Country> country_by_alpha2(std::string_view code) {
  static const Index index = index_by(&Country::alpha2);
  return find(index, code);
}

std::optional<Country> country_by_alpha3(std::string_view code) {
  static const Index index = index_by(&Country::alpha3);
  return find(index, code);
}

}  // namespace media_unlock
