/*
 * Rewrites addresses by cutting them into scheme, authority and rest, then moving the scheme into
 * or out of the host name. Both directions try the registered schemes in order and return the text
 * unchanged when none fits.
 */
#include "webview2_runtime/scheme_map.hpp"

namespace webview2_standin {
namespace {

// <scheme>://<authority><rest>: the authority ends at the path, query or fragment.
struct Parts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view rest;
};

bool split(std::string_view uri, Parts& parts) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  parts.scheme = uri.substr(0, colon);
  std::string_view after = uri.substr(colon + 3);
  std::size_t end = after.find_first_of("/?#");
  parts.authority = after.substr(0, end);
  parts.rest = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return true;
}

}  // namespace

std::string SchemeMap::to_browser(std::string_view uri) const {
  Parts parts;
  if (!split(uri, parts)) return std::string(uri);
  for (const std::string& scheme : schemes_) {
    if (parts.scheme != scheme) continue;
    std::string rest(parts.rest.empty() ? "/" : parts.rest);
    return "https://" + std::string(parts.authority) + "." + scheme + std::string(kCarrierDomain) + rest;
  }
  return std::string(uri);
}

std::string SchemeMap::to_client(std::string_view url) const {
  Parts parts;
  if (!split(url, parts) || parts.scheme != "https" || !parts.authority.ends_with(kCarrierDomain)) {
    return std::string(url);
  }
  std::string_view host = parts.authority.substr(0, parts.authority.size() - kCarrierDomain.size());
  for (const std::string& scheme : schemes_) {
    // In localhost.tarnwell-app the host has 22 characters and the scheme 12, so the dot must sit
    // at index 9 and the first 9 characters are the authority. The dot check keeps a scheme named
    // app from matching here, where a hyphen precedes it.
    if (host.size() <= scheme.size() + 1 || !host.ends_with(scheme) || host[host.size() - scheme.size() - 1] != '.')
      continue;
    std::string_view authority = host.substr(0, host.size() - scheme.size() - 1);
    return scheme + "://" + std::string(authority) + std::string(parts.rest);
  }
  return std::string(url);
}

}  // namespace webview2_standin
