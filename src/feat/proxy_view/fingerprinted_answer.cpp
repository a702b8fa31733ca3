#include "feat/proxy_view/fingerprinted_answer.hpp"

#include <utility>

#include <fmt/format.h>

#include "config_render/siphash.hpp"
#include "feat/proxy_view/free_later.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"
#include "feat/proxy_view/polled_inputs.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

std::string unchanged_answer(std::string_view fingerprint) {
  return fmt::format(R"({{"fingerprint":"{}","view":null}})", fingerprint);
}

struct WholeAnswer {
  std::string fingerprint;
  std::string text;
};

// The answer written around the view's text in one buffer: a 16-digit
// placeholder first, the digits put in once the text is there to hash.
WholeAnswer whole_answer(const pv::ProxyViewV1& view) {
  constexpr std::string_view kHead = R"({"fingerprint":")";
  WholeAnswer answer{.fingerprint = {}, .text = fmt::format(R"({}{:016x}","view":)", kHead, 0)};
  const std::size_t view_start = answer.text.size();
  pv::append_json(answer.text, view);
  answer.fingerprint = view_fingerprint(std::string_view(answer.text).substr(view_start));
  answer.text.replace(kHead.size(), answer.fingerprint.size(), answer.fingerprint);
  answer.text += '}';
  return answer;
}

// Whether the answer the page holds is still the one these inputs give, told
// from the replies' hashes as they stream: the core has no question telling
// whether its proxies changed, so the replies are fetched, but none is kept.
runtime::Task<bool> still_known(const mihomo::Mihomo& client, const AnswerKind& kind, const std::string& known) {
  if (kind.last.holds() != known) co_return false;
  pv::RuntimeGroupSources sources = co_await running_group_sources();
  Result<std::uint64_t> fingerprint = co_await streamed_inputs_fingerprint(sources, client);
  co_return fingerprint.ok() && kind.last.find(kind.key_of(*fingerprint)) == known;
}

}  // namespace

std::string view_fingerprint(std::string_view view_text) {
  config_render::SipHasher13 hasher;
  hasher.write_str(view_text);
  return fmt::format("{:016x}", hasher.finish());
}

// An unchanged poll streams the replies through their hashes alone; a
// changed one fetches them again, whole, to build from, and remembers the
// hash of what it answered. Fetching twice on a change is cheaper than
// reading every poll's replies into records that are dropped when nothing
// changed.
runtime::Task<Result<std::string>> fingerprinted_answer(const mihomo::Mihomo& client, std::optional<std::string> known,
                                                        AnswerKind kind) {
  if (known) {
    const bool unchanged = co_await still_known(client, kind, *known);
    if (unchanged) co_return unchanged_answer(*known);
  }
  auto inputs = co_await polled_inputs(client);
  if (!inputs.ok()) co_return inputs.error();
  const std::uint64_t key = kind.key_of(inputs->fingerprint);
  if (known && kind.last.find(key) == known) {
    drop_unread(std::move(*inputs));
    co_return unchanged_answer(*known);
  }
  auto view = co_await view_from(std::move(*inputs));
  if (!view.ok()) co_return view.error();
  pv::ProxyViewV1 answered = kind.shape(*view);
  WholeAnswer answer = whole_answer(answered);
  // Freed together, so the heap goes back once both are gone.
  free_later_and_give_back(std::pair(std::move(*view), std::move(answered)));
  kind.last.remember(key, answer.fingerprint);
  if (known == answer.fingerprint) {
    free_later_and_give_back(std::move(answer.text));
    co_return unchanged_answer(*known);
  }
  co_return std::move(answer.text);
}

}  // namespace feat::proxy_view
