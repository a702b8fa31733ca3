#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "mihomo_standin/config.hpp"
#include "mihomo_standin/connections.hpp"
#include "mihomo_standin/delay_test.hpp"
#include "mihomo_standin/log.hpp"
#include "mihomo_standin/model.hpp"
#include "mihomo_standin/name_lookup.hpp"
#include "mihomo_standin/selection_store.hpp"
#include "mihomo_standin/statistics.hpp"

namespace standin {

class Inbounds;

// Where a new TCP session goes: the adapter chain (innermost first) and the
// rule that chose it.
struct Route {
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
  bool rejected = false;
};

// The running core: the applied config, its proxies and groups, providers,
// rules, connections and inbound listeners.
class Engine {
 public:
  Engine(boost::asio::io_context& io, Log& log, std::filesystem::path home);
  ~Engine();

  const std::filesystem::path& home() const { return home_; }
  Log& log() { return log_; }
  Settings& settings() { return settings_; }
  std::shared_ptr<Model> model() { return model_; }
  const std::vector<RuleSpec>& rules() const { return rules_; }
  Statistics& statistics() { return statistics_; }
  ConnectionTable& connections() { return connections_; }
  Inbounds& inbounds() { return *inbounds_; }
  boost::asio::io_context& io() { return io_; }
  NameLookup& names() { return names_; }

  // Applies a parsed config. Ports and LAN settings change only with
  // `force` (always on the first apply); the controller and the secret never.
  void install(CoreConfig config, bool force);
  // Loads the providers of the installed config, then starts the groups'
  // health checks; done when every provider is loaded.
  boost::asio::awaitable<void> load_providers();
  // Re-creates the inbound listeners from the current settings.
  void apply_listeners();

  Route route(const std::string& host, unsigned short port);

  // Delay test of one proxy or group; history is kept on `name`.
  boost::asio::awaitable<DelayOutcome> test_delay(std::string name, std::string url, std::chrono::milliseconds timeout,
                                                  ExpectedStatus expected);
  // Tests every current member of a group under one timeout; members that
  // answered, with their delays.
  boost::asio::awaitable<std::map<std::string, int>> test_group(std::string group, std::string url,
                                                                std::chrono::milliseconds timeout,
                                                                ExpectedStatus expected);
  boost::asio::awaitable<void> health_check_provider(std::string name);
  boost::asio::awaitable<Status> refresh_proxy_provider(std::string name);
  boost::asio::awaitable<Status> refresh_rule_provider(std::string name);

  // Selector choice or URLTest/Fallback pin, saved when store-selected is on.
  void remember_selection(const std::string& group, const std::string& member);

 private:
  boost::asio::awaitable<Status> load_proxy_provider(std::shared_ptr<Model> model, std::string name, bool refresh);
  boost::asio::awaitable<Status> load_rule_provider(std::shared_ptr<Model> model, std::string name, bool refresh);
  // Tests `names` against `url`, at most `parallel` at a time.
  boost::asio::awaitable<void> test_all(std::vector<std::string> names, std::string url,
                                        std::chrono::milliseconds timeout, ExpectedStatus expected,
                                        std::size_t parallel);
  boost::asio::awaitable<void> health_check_loop(std::weak_ptr<Model> model, std::string group);
  void start_health_checks();
  void restore_selections();

  boost::asio::io_context& io_;
  Log& log_;
  std::filesystem::path home_;
  NameLookup names_;
  Settings settings_;
  std::vector<RuleSpec> rules_;
  std::shared_ptr<Model> model_;
  Statistics statistics_;
  ConnectionTable connections_{statistics_};
  std::unique_ptr<Inbounds> inbounds_;
  SelectionStore selection_store_;
  std::map<std::string, std::string> selections_;
  bool installed_ = false;
};

}  // namespace standin
