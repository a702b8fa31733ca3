#include "feat/proxy_view/changed_view.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "config_render/siphash.hpp"
#include "feat/proxy_view/free_later.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"
#include "feat/proxy_view/join_core_queries.hpp"

namespace feat::proxy_view {
namespace pv = ::proxy_view;

namespace {

// The last view built here: its fingerprint by the fingerprint of its inputs.
class LastBuiltView {
 public:
  std::optional<std::string> fingerprint_for(std::uint64_t inputs) {
    std::lock_guard guard(lock_);
    if (!inputs_ || *inputs_ != inputs) return std::nullopt;
    return fingerprint_;
  }
  void remember(std::uint64_t inputs, std::string fingerprint) {
    std::lock_guard guard(lock_);
    inputs_ = inputs;
    fingerprint_ = std::move(fingerprint);
  }

 private:
  std::mutex lock_;
  std::optional<std::uint64_t> inputs_;
  std::string fingerprint_;
};

LastBuiltView& last_built() {
  static LastBuiltView view;
  return view;
}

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

}  // namespace

std::string view_fingerprint(std::string_view view_text) {
  config_render::SipHasher13 hasher;
  hasher.write_str(view_text);
  return fmt::format("{:016x}", hasher.finish());
}

runtime::Task<Result<std::string>> changed_view_answer(const mihomo::Mihomo& client, std::optional<std::string> known) {
  pv::RuntimeGroupSources sources = co_await running_group_sources();
  CoreReplyTexts replies = co_await fetch_core_replies(client);
  if (!replies.proxies.ok()) co_return std::move(replies.proxies).error();
  const std::uint64_t inputs = inputs_fingerprint(sources, replies);
  if (known && last_built().fingerprint_for(inputs) == known) {
    free_later_and_give_back(std::move(replies));
    co_return unchanged_answer(*known);
  }
  CoreQueries answers = co_await read_core_replies(std::move(replies));
  auto view = built_view(std::move(sources), std::move(answers));
  if (!view.ok()) co_return view.error();
  WholeAnswer answer = whole_answer(*view);
  free_later_and_give_back(std::move(*view));
  last_built().remember(inputs, answer.fingerprint);
  if (known == answer.fingerprint) {
    free_later_and_give_back(std::move(answer.text));
    co_return unchanged_answer(*known);
  }
  co_return std::move(answer.text);
}

}  // namespace feat::proxy_view
