#pragma once

// The answer of `get_proxy_view_if_changed`: a page names the fingerprint of
// the view it holds and gets the view's text again only when the fresh view
// differs, so an unchanged view of tens of megabytes is neither sent to the
// webview nor parsed there on every poll. What the view is built from is
// fingerprinted first, the core's replies hashed as they stream in: while
// that is what the last build had, the replies are neither kept nor read,
// and the view is not built.
//
//   auto answer = co_await feat::proxy_view::changed_view_answer(client, known);
//   // {"fingerprint":"9c0e…","view":{…}}, or {"fingerprint":"9c0e…","view":null}

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// 16 lower-case hex digits of a 64-bit hash of the view's JSON text.
std::string view_fingerprint(std::string_view view_text);

// {"fingerprint":…,"view":…}, the view null when `known` is its fingerprint.
// Fails as get_proxy_view does.
runtime::Task<Result<std::string>> changed_view_answer(const mihomo::Mihomo& client, std::optional<std::string> known);

}  // namespace feat::proxy_view
