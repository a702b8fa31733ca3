#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/value.hpp"
#include "mihomo-control/client/body_sink.hpp"
#include "mihomo-control/client/request.hpp"
#include "mihomo-control/client/rules_text.hpp"
#include "mihomo-control/client/settings.hpp"
#include "mihomo-control/client/stream_registry.hpp"
#include "mihomo-control/models/base_config.hpp"
#include "mihomo-control/models/connection.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/kept_providers.hpp"
#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "mihomo-control/models/version.hpp"
#include "runtime/task.hpp"

namespace mihomo {

// The front end's message channel of one stream: takes one JSON body per
// core message and fails once the front end is gone.
using MessageChannel = std::function<Status(std::string body)>;

// A group's delay test: member name to delay in milliseconds.
using GroupDelays = std::map<std::string, std::uint32_t>;

using StateSnapshot = std::shared_ptr<const MihomoClientState>;

// The core-control client: the current settings snapshot (swapped as a
// whole, read without a lock) and the registry of open core streams. Every
// operation takes one snapshot at its start and keeps it to its end. All
// failures carry a MihomoError.
class Mihomo {
 public:
  explicit Mihomo(MihomoClientState state);
  ~Mihomo();
  Mihomo(const Mihomo&) = delete;
  Mihomo& operator=(const Mihomo&) = delete;

  // The HTTP client for a transport; LocalSocket needs the pipe's name.
  static Result<std::shared_ptr<const HttpClient>> build_http_client(Protocol protocol,
                                                                     const std::optional<std::string>& socket_path);
  static Result<MihomoRequest> build_request(const MihomoClientState& state, std::string_view method,
                                             std::string_view path);

  StateSnapshot load_state() const;
  void update_secret(std::optional<std::string> secret);
  void update_external_host(std::optional<std::string> host);
  void update_external_port(std::optional<std::uint16_t> port);
  Status update_protocol(Protocol protocol);
  Status update_socket_path(std::string socket_path);

  // Maintenance.
  runtime::Task<Result<MihomoVersion>> get_version() const;
  runtime::Task<Status> restart() const;
  runtime::Task<Status> upgrade_core(CoreUpdaterChannel channel, bool force) const;
  runtime::Task<Status> upgrade_ui() const;
  runtime::Task<Status> upgrade_geo() const;
  runtime::Task<Status> update_geo() const;
  runtime::Task<Status> flush_dns() const;
  runtime::Task<Status> flush_fakeip() const;

  // Proxies, groups, delays and rules.
  runtime::Task<Result<Groups>> get_groups() const;
  runtime::Task<Result<Proxy>> get_group_by_name(std::string group_name) const;
  runtime::Task<Result<GroupDelays>> delay_group(std::string group_name, std::string test_url,
                                                 std::uint32_t timeout) const;
  runtime::Task<Result<Proxies>> get_proxies() const;
  // The reply's text as the core sent it (read_reply_text reads it later).
  runtime::Task<Result<std::string>> get_proxies_reply() const;
  // The reply's text into `sink` while it arrives (fetch_into).
  runtime::Task<Status> stream_proxies_reply(std::shared_ptr<BodySink> sink) const;
  runtime::Task<Result<Proxy>> get_proxy_by_name(std::string proxy_name) const;
  runtime::Task<Status> select_node_for_group(std::string group_name, std::string node) const;
  runtime::Task<Status> unfixed_proxy(std::string group_name) const;
  runtime::Task<Result<ProxyDelay>> delay_proxy_by_name(std::string proxy_name, std::string test_url,
                                                        std::uint32_t timeout) const;
  runtime::Task<Result<Rules>> get_rules() const;
  // The same in the front end's form, written while the reply is read.
  runtime::Task<Result<RulesText>> get_rules_text() const;

  // Providers and connections.
  runtime::Task<Result<Connections>> get_connections() const;
  runtime::Task<Status> close_all_connections() const;
  runtime::Task<Status> close_connection(std::string connection_id) const;
  runtime::Task<Result<ProxyProviders>> get_proxy_providers() const;
  // The same query without the Compatible pseudo-providers, left unread.
  runtime::Task<Result<KeptProxyProviders>> get_kept_proxy_providers() const;
  runtime::Task<Result<std::string>> get_proxy_providers_reply() const;
  runtime::Task<Status> stream_proxy_providers_reply(std::shared_ptr<BodySink> sink) const;
  runtime::Task<Result<ProxyProvider>> get_proxy_provider_by_name(std::string provider_name) const;
  runtime::Task<Status> update_proxy_provider(std::string provider_name) const;
  runtime::Task<Status> healthcheck_proxy_provider(std::string provider_name) const;
  runtime::Task<Result<ProxyDelay>> healthcheck_node_in_provider(std::string provider_name, std::string proxy_name,
                                                                 std::string test_url, std::uint32_t timeout) const;
  runtime::Task<Result<RuleProviders>> get_rule_providers() const;
  runtime::Task<Status> update_rule_provider(std::string provider_name) const;

  // Configuration.
  runtime::Task<Result<BaseConfig>> get_base_config() const;
  runtime::Task<Status> patch_base_config(json::JsonValue data) const;
  runtime::Task<Status> reload_config(bool force, std::string config_path) const;

  // Streams. The reader of an opened stream runs as a task of its own on the
  // caller's runtime until the stream ends or is cancelled.
  runtime::Task<Result<StreamId>> open_stream(std::string path, QueryPairs query, MessageChannel channel,
                                              TextConversion conversion);
  // Sends the Close frame (1000, "Disconnected by client"); with a wait,
  // cancels the reader when the core has not answered by then.
  runtime::Task<Status> disconnect(StreamId id, std::optional<std::uint64_t> force_timeout_ms);
  void clear_all_ws_connections();

  const std::shared_ptr<ConnectionManager>& connection_manager() const { return connection_manager_; }

 private:
  template <class Change>
  void swap_state(Change change);

  std::atomic<StateSnapshot> state_;
  std::shared_ptr<ConnectionManager> connection_manager_;
};

}  // namespace mihomo
