#include "feat/proxy_view/inputs_fingerprint.hpp"

#include <string_view>
#include <vector>

#include "config_render/siphash.hpp"

namespace feat::proxy_view {
namespace {

// Each text with its length first, so no two lists run into one another.
void write_text(config_render::SipHasher13& hasher, std::string_view text) {
  hasher.write_u64(text.size());
  hasher.write_str(text);
}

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

void write_reply(config_render::SipHasher13& hasher, const Result<std::string>& reply) {
  hasher.write_u8(reply.ok() ? 1 : 0);
  if (reply.ok()) write_text(hasher, *reply);
}

}  // namespace

std::uint64_t inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources, const CoreReplyTexts& replies) {
  config_render::SipHasher13 hasher;
  write_sources(hasher, sources);
  write_reply(hasher, replies.proxies);
  write_reply(hasher, replies.providers);
  return hasher.finish();
}

}  // namespace feat::proxy_view
