/*
 * Hashes all that a view is made from, the group sources and the core's two replies, into one
 * 64-bit number. The replies come either as whole texts or streamed through a ReplyHasher; both
 * ways end in fingerprint_of, so that equal inputs can be matched across them.
 */
#include "feat/proxy_view/inputs_fingerprint.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "feat/proxy_view/both_at_once.hpp"

namespace feat::proxy_view {
namespace {

// Each text with its length first, so no two lists run into one another.
void write_text(config_render::SipHasher13& hasher, std::string_view text) {
  hasher.write_u64(text.size());
  hasher.write_str(text);
}

// The count marks where a list ends: ["a"], ["b"] and ["a", "b"], [] hold the same names but hash
// differently.
void write_names(config_render::SipHasher13& hasher, const std::vector<TriStr>& names) {
  hasher.write_u64(names.size());
  for (const TriStr& name : names) write_text(hasher, name);
}

void write_sources(config_render::SipHasher13& hasher, const ::proxy_view::RuntimeGroupSources& sources) {
  write_names(hasher, sources.group_order);
  hasher.write_u64(sources.groups.size());
  for (const auto& [name, source] : sources.groups) {
    write_text(hasher, name);
    write_names(hasher, source.providers);
    write_names(hasher, source.exclude_types);
  }
}

// A failed reply is no hash: one that failed and one that was empty differ.
using ReplyHash = std::optional<std::uint64_t>;

ReplyHash hash_of(const Result<std::string>& reply) {
  if (!reply.ok()) return std::nullopt;
  ReplyHasher hasher;
  hasher.append(*reply);
  return hasher.finish();
}

// The leading 1 or 0 keeps a reply whose hash happens to be 0 apart from a failed one.
void write_reply(config_render::SipHasher13& hasher, ReplyHash reply) {
  hasher.write_u8(reply ? 1 : 0);
  if (reply) hasher.write_u64(*reply);
}

// The order of writes is part of the result; changing it changes the fingerprint of the same
// inputs.
std::uint64_t fingerprint_of(const ::proxy_view::RuntimeGroupSources& sources, ReplyHash proxies, ReplyHash providers) {
  config_render::SipHasher13 hasher;
  write_sources(hasher, sources);
  write_reply(hasher, proxies);
  write_reply(hasher, providers);
  return hasher.finish();
}

runtime::Task<Result<std::uint64_t>> streamed_hash(runtime::Task<Status> fetch, std::shared_ptr<ReplyHasher> hasher) {
  // The hash is finished after the fetch has ended, as a sum taken earlier would cover part of the
  // reply.
  Status fetched = co_await std::move(fetch);
  if (!fetched.ok()) co_return fetched.error();
  co_return hasher->finish();
}

ReplyHash hash_if_ok(const Result<std::uint64_t>& hash) {
  if (!hash.ok()) return std::nullopt;
  return *hash;
}

}  // namespace

// A failed proxies reply is folded into the number here, whereas the streamed form returns it as
// an error.
std::uint64_t inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources, const CoreReplyTexts& replies) {
  return fingerprint_of(sources, hash_of(replies.proxies), hash_of(replies.providers));
}

runtime::Task<Result<std::uint64_t>> streamed_inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources,
                                                                 const mihomo::Mihomo& client) {
  // One hasher for each reply, since the two fetches run at the same time and their pieces would
  // mix in a shared one.
  auto proxies_hasher = std::make_shared<ReplyHasher>();
  auto providers_hasher = std::make_shared<ReplyHasher>();
  auto [proxies, providers] =
      co_await both_at_once(streamed_hash(client.stream_proxies_reply(proxies_hasher), proxies_hasher),
                            streamed_hash(client.stream_proxy_providers_reply(providers_hasher), providers_hasher));
  // No view can be built without proxies, so their error ends the call; failed providers just
  // count as absent.
  if (!proxies.ok()) co_return std::move(proxies).error();
  co_return fingerprint_of(sources, *proxies, hash_if_ok(providers));
}

}  // namespace feat::proxy_view
