#pragma once

// The answer of `get_proxy_view_if_changed`: the proxies page names the
// fingerprint of the view it holds and gets the whole view's text again only
// when the fresh view differs (fingerprinted_answer.hpp).
//
//   auto answer = co_await feat::proxy_view::changed_view_answer(client, known);
//   // {"fingerprint":"9c0e…","view":{…}}, or {"fingerprint":"9c0e…","view":null}

#include <optional>
#include <string>

#include "error/result.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// {"fingerprint":…,"view":…}, the view null when `known` is its fingerprint.
// Fails as get_proxy_view does.
runtime::Task<Result<std::string>> changed_view_answer(const mihomo::Mihomo& client, std::optional<std::string> known);

}  // namespace feat::proxy_view
