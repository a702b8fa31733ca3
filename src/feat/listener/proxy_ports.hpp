#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "config/snapshot.hpp"
#include "core/listener/listener_probe.hpp"
#include "error/result.hpp"
#include "record/record.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

// The save of the core's proxy ports: the new runtime configuration is
// probed, tested by the core, written and run (the core restarts on it)
// before config.yaml and kestrin.yaml take the ports. Any failure on the way
// puts layers, files and core back; a port held elsewhere changes nothing.
//
//   Result<SaveProxyPortsOutcome> saved = co_await listener::apply_proxy_ports(settings);
namespace listener {

struct ToggleableProxyPort {
  bool enabled = false;
  std::uint16_t port = 0;
  static const record::Table<ToggleableProxyPort>& record_table();
};

struct ProxyPortSettings {
  std::uint16_t mixed_port = 0;  // key "mixedPort"
  ToggleableProxyPort socks;
  ToggleableProxyPort http;
  ToggleableProxyPort redir;
  ToggleableProxyPort tproxy;
  static const record::Table<ProxyPortSettings>& record_table();
};

struct Saved {
  bool operator==(const Saved&) const = default;
};
using SaveProxyPortsOutcome = std::variant<Saved, Conflict>;

runtime::Task<Result<SaveProxyPortsOutcome>> apply_proxy_ports(ProxyPortSettings settings);

// The candidate check on a blocking thread; "proxy port probe task failed"
// when that thread's task fails.
runtime::Task<Result<ListenerProbeOutcome>> probe_candidate(std::shared_ptr<const yaml::Mapping> current,
                                                            std::shared_ptr<const yaml::Mapping> candidate,
                                                            bool core_running);

// Discards the three layers' drafts, writes the captured files back and,
// when a core ran, starts or restarts it on them.
runtime::Task<Status> rollback_proxy_ports(std::vector<snapshot::ConfigSnapshot> files, bool core_running);

}  // namespace listener
