#pragma once

#include <memory>
#include <string>

#include "mihomo_standin/config.hpp"

namespace standin {

class Engine;

enum class InboundKind { mixed, http, socks };

// The proxy listeners of the config (mixed-port, port, socks-port): HTTP
// (absolute-form and CONNECT) and SOCKS5 (no auth, CONNECT), forwarding
// every session directly and tracking it in the connection table.
class Inbounds {
 public:
  explicit Inbounds(Engine& engine);
  ~Inbounds();

  // Re-creates the listeners whose address changed; a failed bind is logged
  // and reads as port 0.
  void apply(const Settings& settings);
  int bound_port(InboundKind kind) const;

 private:
  class Listener;
  void apply_one(InboundKind kind, int port, const std::string& host);

  Engine& engine_;
  std::unique_ptr<Listener> listeners_[3];
};

}  // namespace standin
