/*
 * Names the proxy routes and stores response headers in a flat list searched from the front.
 */
#include "utils/network/fetch_options.hpp"

#include <algorithm>

namespace network {
namespace {

// The casts to unsigned char are needed because tolower is undefined for negative values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string_view route_name(ProxyRoute route) {
  switch (route) {
    case ProxyRoute::None:
      return "None";
    case ProxyRoute::Localhost:
      return "Localhost";
    case ProxyRoute::System:
      return "System";
  }
  return "None";
}

// Inserts behind the last entry of the same name: adding "A" to A, B gives A, A, B. A new name
// goes to the end.
void HeaderMap::add(std::string name, std::string value) {
  auto last_of_name =
      std::find_if(entries_.rbegin(), entries_.rend(), [&](const auto& entry) { return same_name(entry.first, name); });
  if (last_of_name == entries_.rend()) {
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  // base() of a reverse iterator points one past the element found, which is the place to insert.
  entries_.emplace(last_of_name.base(), std::move(name), std::move(value));
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (same_name(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace network
