#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/network/fetch_options.hpp"

// The outgoing fetches: a text document (subscriptions, version texts) and
// a bounded download (core archives). Each builds its own client.
//
//   QN_CO_TRY(FetchedText got, co_await network::fetch_text(url, options, UseBuiltinRoots::No));
namespace network {

inline constexpr std::string_view kLegacyTlsText =
    "Subscription server uses legacy TLS; only TLS 1.2/1.3 is supported. TLS 1.0/1.1 is insecure";

// GET with Basic credentials from the URL's user info (removed from the
// URL), the body (at most 4 MiB) decoded by its charset. Never fails on the
// status code.
runtime::Task<Result<FetchedText>> fetch_text(std::string url, FetchOptions options, UseBuiltinRoots roots);

// GET of at most `max_bytes`; a status outside 200-299 fails.
runtime::Task<Result<std::string>> download_bytes(std::string url, std::optional<std::uint64_t> timeout_seconds,
                                                  std::uint64_t max_bytes, UseBuiltinRoots roots, ProxyRoute route,
                                                  bool https_only = false);

// Adds the context and, for a server that only speaks old TLS, the legacy
// text on top.
Error map_request_error(Error failure, std::string context);

// The failure's full diagnostic form mentions a protocol-version refusal.
bool is_legacy_tls_error(const Error& error);

// "404 Not Found"; a code without a standard phrase reads "599 <unknown
// status code>".
std::string status_text(std::uint16_t status);

// Every message of the chain, the transfer library's code name and number.
std::string diagnostic_text(const Error& error);

}  // namespace network
