#pragma once

#include <cstdint>
#include <string_view>

#include "config_render/siphash.hpp"
#include "error/result.hpp"
#include "feat/proxy_view/join_core_queries.hpp"
#include "mihomo-control/client/body_sink.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "proxy-view/runtime_group_sources.hpp"
#include "runtime/task.hpp"

namespace feat::proxy_view {

// A 64-bit hash of all the view is built from: the runtime configuration's
// group sources and the core's two replies as it sent them (a failed
// providers query counts as its own input). The build is pure, so equal
// inputs give the same view.
std::uint64_t inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources, const CoreReplyTexts& replies);

// The same fingerprint of the core's replies as they stream in, none of
// them kept: fails as get_proxy_view does when the proxies cannot be
// fetched.
runtime::Task<Result<std::uint64_t>> streamed_inputs_fingerprint(const ::proxy_view::RuntimeGroupSources& sources,
                                                                 const mihomo::Mihomo& client);

// One reply's hash, fed in pieces: its bytes, then their count, so a text
// hashes alike whole or however it arrives.
class ReplyHasher final : public mihomo::BodySink {
 public:
  void reserve(std::size_t) override {}
  void append(std::string_view bytes) override {
    hasher_.write_str(bytes);
    size_ += bytes.size();
  }
  void close() override {}
  std::uint64_t finish() const {
    config_render::SipHasher13 ended = hasher_;
    ended.write_u64(size_);
    return ended.finish();
  }

 private:
  config_render::SipHasher13 hasher_;
  std::uint64_t size_ = 0;
};

}  // namespace feat::proxy_view
