#pragma once

// A page names the fingerprint of the answer it holds and gets the answer's
// text again only when the fresh one differs: an unchanged answer of
// megabytes is neither sent to the webview nor parsed there on every poll.
// What the answer is made from is fingerprinted first, the core's replies
// hashed as they stream in: while that is what the last answer was made
// from, the replies are neither kept nor read, and no view is built.
//
//   AnswerKind whole{last_view(), [](std::uint64_t inputs) { return inputs; }, &as_built};
//   auto answer = co_await fingerprinted_answer(client, known, whole);
//   // {"fingerprint":"9c0e…","view":{…}}, or {"fingerprint":"9c0e…","view":null}

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "feat/proxy_view/remembered_answer.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "proxy-view/record.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// One kind of answer: where its last fingerprint is remembered, its key
// from the fingerprint of the view's inputs (the inputs and what the
// caller asked), and the part of the built view it answers (moved out; the
// rest is freed).
struct AnswerKind {
  RememberedAnswer& last;
  std::function<std::uint64_t(std::uint64_t inputs)> key_of;
  std::function<::proxy_view::ProxyViewV1(::proxy_view::ProxyViewV1&)> shape;
};

// 16 lower-case hex digits of a 64-bit hash of an answer's JSON text.
std::string view_fingerprint(std::string_view view_text);

// {"fingerprint":…,"view":…}, the view null when `known` is its
// fingerprint. Fails as get_proxy_view does.
runtime::Task<Result<std::string>> fingerprinted_answer(const mihomo::Mihomo& client, std::optional<std::string> known,
                                                        AnswerKind kind);

}  // namespace feat::proxy_view
