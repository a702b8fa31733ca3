/*
 * Keeps the client's settings as an immutable snapshot behind an atomic shared pointer. Updates
 * copy the current snapshot, change the copy and publish it by compare-and-swap, so a running
 * operation keeps the snapshot it loaded. Changes to protocol or pipe name also rebuild the HTTP
 * client in the same copy, so settings and transport are published together.
 */
#include "mihomo-control/client/mihomo.hpp"

#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/http_client.hpp"

namespace mihomo {

Mihomo::Mihomo(MihomoClientState state)
    : state_(std::make_shared<const MihomoClientState>(std::move(state))),
      connection_manager_(std::make_shared<ConnectionManager>()) {}

Mihomo::~Mihomo() = default;

Result<std::shared_ptr<const HttpClient>> Mihomo::build_http_client(Protocol protocol,
                                                                    const std::optional<std::string>& socket_path) {
  if (protocol == Protocol::LocalSocket && !socket_path) {
    return mihomo_error(MihomoErrorKind::MissingPathParameter, "socket_path");
  }
  // A TCP client gets no pipe name, even when a path is configured.
  return std::make_shared<const HttpClient>(protocol, protocol == Protocol::LocalSocket ? socket_path : std::nullopt);
}

Result<MihomoRequest> Mihomo::build_request(const MihomoClientState& state, std::string_view method,
                                            std::string_view path) {
  // The qualified name picks the free function; unqualified, the member would call itself.
  return mihomo::build_request(state, method, path);
}

StateSnapshot Mihomo::load_state() const { return state_.load(std::memory_order_acquire); }

// Copy-on-write: the change is applied to a copy of the snapshot it was
// made from, and a lost race starts over on the newer snapshot.
template <class Change>
void Mihomo::swap_state(Change change) {
  StateSnapshot current = load_state();
  for (;;) {
    auto next = std::make_shared<const MihomoClientState>(change(*current));
    // On failure, current is reloaded with the published snapshot, so the next round keeps the
    // other writer's change. The weak form may also fail without a race, which costs one more
    // round.
    if (state_.compare_exchange_weak(current, next, std::memory_order_acq_rel)) return;
  }
}

void Mihomo::update_secret(std::optional<std::string> secret) {
  swap_state([&](MihomoClientState s) {
    // Copied rather than moved, as the change may run again after a lost race.
    s.config.secret = secret;
    return s;
  });
}

void Mihomo::update_external_host(std::optional<std::string> host) {
  swap_state([&](MihomoClientState s) {
    s.config.external_host = host;
    return s;
  });
}

void Mihomo::update_external_port(std::optional<std::uint16_t> port) {
  swap_state([&](MihomoClientState s) {
    s.config.external_port = port;
    return s;
  });
}

Status Mihomo::update_protocol(Protocol protocol) {
  StateSnapshot current = load_state();
  for (;;) {
    MihomoClientState next = *current;
    next.config.protocol = protocol;
    // Built from this round's snapshot. A switch to LocalSocket with no path stored returns
    // MissingPathParameter here, before anything is published.
    QN_TRY(next.client, build_http_client(protocol, next.config.socket_path));
    auto published = std::make_shared<const MihomoClientState>(std::move(next));
    if (state_.compare_exchange_weak(current, published, std::memory_order_acq_rel)) return {};
  }
}

Status Mihomo::update_socket_path(std::string socket_path) {
  StateSnapshot current = load_state();
  for (;;) {
    MihomoClientState next = *current;
    next.config.socket_path = socket_path;
    // Under TCP the rebuilt client ignores the path, but it stays in the settings for a later
    // update_protocol.
    QN_TRY(next.client, build_http_client(next.config.protocol, next.config.socket_path));
    auto published = std::make_shared<const MihomoClientState>(std::move(next));
    if (state_.compare_exchange_weak(current, published, std::memory_order_acq_rel)) return {};
  }
}

}  // namespace mihomo
