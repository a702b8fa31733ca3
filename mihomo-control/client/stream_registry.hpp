#pragma once

#include <memory>

#include "json/codec.hpp"
#include "mihomo-control/client/sharded_map.hpp"
#include "mihomo-control/client/stream_id.hpp"
#include "mihomo-control/client/ws_session.hpp"
#include "runtime/oneshot.hpp"

namespace mihomo {

// The open streams of one client: stream id to the stream's write half.
using ConnectionManager = ShardedMap<StreamId, std::shared_ptr<StreamWriter>, StreamIdHash>;

// A reader's stop signal: firing it or dropping it ends the reader.
using CancelSender = runtime::oneshot::Sender<json::Unit>;
using CancelReceiver = runtime::oneshot::Receiver<json::Unit>;

// Names a reader across clients: the identity of its client's registry and
// the stream id.
struct ReaderKey {
  const ConnectionManager* manager = nullptr;
  StreamId id;

  static ReaderKey make(const ConnectionManager& manager, const StreamId& id) { return {&manager, id}; }
  friend bool operator==(const ReaderKey&, const ReaderKey&) = default;
};

// The process-wide registry of the readers' stop signals (made on first use).
// Stores the signal; one already stored under the key is dropped.
void register_ws_reader(const ReaderKey& key, CancelSender sender);
// Removes the signal and fires it; a missing key does nothing.
void cancel_ws_reader(const ReaderKey& key);
// Removes the signal without firing it.
void release_ws_reader(const ReaderKey& key);

}  // namespace mihomo
