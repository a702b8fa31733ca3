#pragma once

// The answer of `get_proxy_view_if_changed`: a page names the fingerprint of
// the view it holds and gets the view's text again only when the fresh view
// differs, so an unchanged view of tens of megabytes is neither sent to the
// webview nor parsed there on every poll.
//
//   std::string text = co_await feat::proxy_view::view_text(std::move(*view));
//   std::string answer = feat::proxy_view::changed_view_answer(std::move(text), known);
//   // {"fingerprint":"9c0e…","view":{…}}, or {"fingerprint":"9c0e…","view":null}

#include <optional>
#include <string>
#include <string_view>

namespace feat::proxy_view {

// 16 lower-case hex digits of a 64-bit hash of the view's JSON text.
std::string view_fingerprint(std::string_view view_text);

// {"fingerprint":…,"view":…}, the view null when `known` is its fingerprint.
std::string changed_view_answer(std::string view_text, const std::optional<std::string>& known);

}  // namespace feat::proxy_view
