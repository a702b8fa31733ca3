#include "mihomo-control/client/stream_registry.hpp"

namespace mihomo {
namespace {

struct ReaderKeyHash {
  std::size_t operator()(const ReaderKey& key) const {
    return StreamIdHash{}(key.id) ^ std::hash<const void*>{}(key.manager);
  }
};

using CancelRegistry = ShardedMap<ReaderKey, std::unique_ptr<CancelSender>, ReaderKeyHash>;

CancelRegistry& ws_reader_cancellers() {
  static CancelRegistry registry;
  return registry;
}

}  // namespace

void register_ws_reader(const ReaderKey& key, CancelSender sender) {
  // The replaced sender is dropped here, outside the shard's lock.
  auto replaced = ws_reader_cancellers().insert(key, std::make_unique<CancelSender>(std::move(sender)));
}

void cancel_ws_reader(const ReaderKey& key) {
  auto sender = ws_reader_cancellers().remove(key);
  if (!sender) return;
  (void)std::move(**sender).send(json::Unit{});
}

void release_ws_reader(const ReaderKey& key) { auto sender = ws_reader_cancellers().remove(key); }

}  // namespace mihomo
