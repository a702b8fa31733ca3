#pragma once

#include <optional>
#include <span>
#include <string_view>

// The ISO 3166-1 countries, generated at build time from the system's
// iso-codes table.
namespace media_unlock {

struct Country {
  std::string_view alpha2;
  std::string_view alpha3;
  std::string_view numeric;
  std::string_view name;
};

// All 249 entries in the table's order.
std::span<const Country> countries();

// Exact lookups by upper-case code; none for an unknown code.
std::optional<Country> country_by_alpha2(std::string_view code);
std::optional<Country> country_by_alpha3(std::string_view code);

}  // namespace media_unlock
