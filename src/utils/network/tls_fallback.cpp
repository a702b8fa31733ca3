#include "utils/network/tls_fallback.hpp"

#include <algorithm>
#include <array>

#include "utils/network/fetch.hpp"
#include "text/ascii.hpp"

namespace network {
namespace {

// Substrings that mark a TLS or certificate failure; "openssl" names the
// library that makes the connections and checks the built-in roots.
constexpr std::array<std::string_view, 11> kTlsKeywords{
    "certificate", "cert", "tls", "ssl", "openssl", "openssl", "revocation", "ocsp", "crl", "issuer", "unknownissuer"};

}  // namespace

bool is_tls_error(const Error& error) {
  if (is_legacy_tls_error(error)) return false;
  return std::ranges::any_of(error.messages(), [](const std::string& message) {
    const std::string text = text::lower_ascii(message);
    return std::ranges::any_of(kTlsKeywords,
                               [&](std::string_view keyword) { return text.find(keyword) != std::string::npos; });
  });
}

runtime::Task<Result<FetchedText>> fetch_with_tls_fallback(std::string url, FetchOptions options) {
  co_return co_await with_tls_fallback(!options.accept_invalid_certs,
                                       [&](UseBuiltinRoots roots) { return fetch_text(url, options, roots); });
}

}  // namespace network
