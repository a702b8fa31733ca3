#pragma once

#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/network/fetch_options.hpp"

// One retry with the roots compiled into the program when the platform's
// verifier refused a server.
//
//   auto got = co_await with_tls_fallback(true, [&](UseBuiltinRoots roots) { return fetch_text(url, options, roots);
//   });
namespace network {

inline constexpr std::string_view kTlsFallbackFailedText =
    "fallback to the built-in root certificates failed after the platform TLS verifier failed";

// Some element of the chain reads as a TLS or certificate problem; a
// legacy-TLS refusal never does.
bool is_tls_error(const Error& error);

template <class Attempt>
auto with_tls_fallback(bool allow_fallback, Attempt attempt) -> decltype(attempt(UseBuiltinRoots::No)) {
  auto first = co_await attempt(UseBuiltinRoots::No);
  if (first.ok() || !allow_fallback || !is_tls_error(first.error())) co_return first;
  auto second = co_await attempt(UseBuiltinRoots::Yes);
  if (second.ok()) co_return second;
  co_return std::move(second).error().context(std::string(kTlsFallbackFailedText));
}

// fetch_text with the fallback, unless invalid certificates are accepted.
runtime::Task<Result<FetchedText>> fetch_with_tls_fallback(std::string url, FetchOptions options);

}  // namespace network
