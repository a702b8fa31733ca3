/*
 * Applies configs to the running core and drives everything that follows from one: selections,
 * listeners, providers, routing and delay tests. install() swaps in a new Model, load_providers()
 * then fills it and starts the health checks, and route() reads whichever model is current. The
 * coroutines hold the model they started with across their waits, because install() may replace
 * model_ while they are suspended. Delay tests, whether of one name, a group or a provider, all
 * end in test_delay(), which records the result on the model.
 */
#include "mihomo_standin/engine.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "mihomo_standin/inbound.hpp"
#include "mihomo_standin/providers.hpp"
#include "mihomo_standin/rules.hpp"

namespace standin {
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Makes a wait return its error code instead of throwing, so a cancelled timer is handled by a
// plain check of ec.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHealthCheckParallel = 10;

asio::awaitable<void> tick_statistics(Statistics& statistics) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    // The deadline advances from the previous deadline, not from the present time, so a late
    // wake-up does not shift later ticks.
    next += 1s;
    timer.expires_at(next);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec) co_return;
    statistics.tick();
  }
}

}  // namespace

// The model starts out built from an empty config, so model() is never null, even before the first
// install().
Engine::Engine(asio::io_context& io, Log& log, std::filesystem::path home)
    : io_(io),
      log_(log),
      home_(std::move(home)),
      names_(io.get_executor()),
      model_(std::make_shared<Model>(CoreConfig{})),
      inbounds_(std::make_unique<Inbounds>(*this)),
      selection_store_(home_ / "cache.json") {
  // The coroutine keeps a reference to statistics_ and runs until its timer fails, so the engine
  // must outlive the running of io_.
  asio::co_spawn(io_, tick_statistics(statistics_), asio::detached);
}

// Defined here because the header only declares Inbounds, and destroying the unique_ptr needs the
// complete type.
Engine::~Engine() = default;

// The order matters: the kept settings are copied from settings_ before it is overwritten, and the
// listeners are applied last, from the merged result. Fields not copied back, such as mode and log
// level, change on each install, with or without force.
void Engine::install(CoreConfig config, bool force) {
  Settings next = std::move(config.settings);
  if (installed_) {
    next.external_controller = settings_.external_controller;
    next.external_controller_unix = settings_.external_controller_unix;
    next.external_controller_pipe = settings_.external_controller_pipe;
    next.secret = settings_.secret;
    next.cors_allow_origins = settings_.cors_allow_origins;
    next.cors_allow_private_network = settings_.cors_allow_private_network;
  }
  if (installed_ && !force) {
    next.port = settings_.port;
    next.socks_port = settings_.socks_port;
    next.redir_port = settings_.redir_port;
    next.tproxy_port = settings_.tproxy_port;
    next.mixed_port = settings_.mixed_port;
    next.allow_lan = settings_.allow_lan;
    next.bind_address = settings_.bind_address;
    next.lan_allowed_ips = settings_.lan_allowed_ips;
    next.lan_disallowed_ips = settings_.lan_disallowed_ips;
    next.skip_auth_prefixes = settings_.skip_auth_prefixes;
    next.ss_config = settings_.ss_config;
    next.vmess_config = settings_.vmess_config;
    next.tuic_server = settings_.tuic_server;
  }
  settings_ = std::move(next);
  log_.set_level(settings_.log_level);
  // A new object is made instead of changing the old one, so coroutines still holding the old
  // model can finish on it and can notice the change by comparing it with model_.
  model_ = std::make_shared<Model>(config);
  rules_ = std::move(config.rules);
  for (const auto& group : config.groups) {
    if (group.type == GroupType::relay)
      log_.warning("The group [" + group.name + "] with relay type is deprecated, please using dialer-proxy instead");
  }
  installed_ = true;
  // Needs both the new settings_, for store_selected, and the new model_, whose groups receive the
  // choices.
  restore_selections();
  apply_listeners();
}

void Engine::apply_listeners() { inbounds_->apply(settings_); }

// Saved entries whose group is absent from this config stay in selections_, so the next save
// writes them back and they apply again once the group returns. With store_selected off, the map
// is emptied but the file is left alone.
void Engine::restore_selections() {
  selections_.clear();
  if (!settings_.store_selected) return;
  selections_ = selection_store_.load();
  for (const auto& [group, member] : selections_) {
    Node* node = model_->find(group);
    if (node && node->group) model_->set_choice(*node->group, member);
  }
}

void Engine::remember_selection(const std::string& group, const std::string& member) {
  if (!settings_.store_selected) return;
  // An empty member means the group has no choice of its own any more, so its entry is removed
  // instead of being stored as "".
  if (member.empty()) {
    selections_.erase(group);
  } else {
    selections_[group] = member;
  }
  selection_store_.save(selections_);
}

// Providers load one after another, and a failed one is logged without stopping the rest.
asio::awaitable<void> Engine::load_providers() {
  auto model = model_;
  for (const auto& [name, provider] : model->proxy_providers()) {
    log_.info("Start initial provider " + name);
    auto loaded = co_await load_proxy_provider(model, name, false);
    if (!loaded.ok()) log_.error(fmt::format("initial proxy provider {} error: {}", name, loaded.error()));
  }
  for (const auto& [name, provider] : model->rule_providers()) {
    auto loaded = co_await load_rule_provider(model, name, false);
    if (!loaded.ok()) log_.error(fmt::format("initial rule provider {} error: {}", name, loaded.error()));
  }
  log_.info("Start initial Compatible provider default");
  for (const auto& name : model->group_names()) {
    const Group& group = *model->find(name)->group;
    if (!group.spec.proxies.empty() && !group.builtin) log_.info("Start initial Compatible provider " + name);
  }
  // start_health_checks() works on model_, so it is skipped when another install() replaced the
  // model during the loads; the providers filled here belong to the old one.
  if (model == model_) start_health_checks();
}

// The model is changed only after fetching, parsing and filtering are done, so a failed refresh
// leaves the previous proxies in place. The name must exist, since at() throws for an unknown one.
asio::awaitable<Status> Engine::load_proxy_provider(std::shared_ptr<Model> model, std::string name, bool refresh) {
  auto& provider = model->proxy_providers().at(name);
  std::vector<ProxySpec> proxies;
  std::string userinfo;
  if (provider.spec.vehicle == Vehicle::inline_payload) {
    proxies = provider.spec.payload;
  } else {
    QN_CO_TRY(auto content, co_await load_provider_text(names_, provider.spec.vehicle, provider.spec.url,
                                                        provider.spec.path, provider.spec.interval, refresh));
    QN_CO_TRY(proxies, parse_provider_proxies(content.text));
    userinfo = std::move(content.subscription_userinfo);
  }
  NameFilter filter(provider.spec.filter, provider.spec.exclude_filter);
  std::erase_if(proxies, [&](const ProxySpec& proxy) { return !filter.keeps(proxy.name); });
  auto& current = model->proxy_providers().at(name);
  // A reply without user info keeps the value from an earlier load.
  if (!userinfo.empty()) current.subscription_userinfo = std::move(userinfo);
  model->replace_provider_proxies(current, std::move(proxies));
  co_return Status{};
}

// As with proxies, entries and updated_at change only on success, so the time shown is that of the
// last good load.
asio::awaitable<Status> Engine::load_rule_provider(std::shared_ptr<Model> model, std::string name, bool refresh) {
  auto& provider = model->rule_providers().at(name);
  std::vector<std::string> entries;
  if (provider.spec.vehicle == Vehicle::inline_payload) {
    entries = provider.spec.payload;
  } else {
    QN_CO_TRY(auto content, co_await load_provider_text(names_, provider.spec.vehicle, provider.spec.url,
                                                        provider.spec.path, provider.spec.interval, refresh));
    QN_CO_TRY(entries, read_provider_rules(content.text, provider.spec.format));
  }
  auto& current = model->rule_providers().at(name);
  current.entries = std::move(entries);
  current.updated_at = Clock::now();
  co_return Status{};
}

asio::awaitable<Status> Engine::refresh_proxy_provider(std::string name) {
  co_return co_await load_proxy_provider(model_, std::move(name), true);
}

asio::awaitable<Status> Engine::refresh_rule_provider(std::string name) {
  co_return co_await load_rule_provider(model_, std::move(name), true);
}

// DIRECT is the target for a mode other than "global" or "rule", and also in rule mode when no
// rule matches; rule and rule_payload then stay empty.
Route Engine::route(const std::string& host, unsigned short port) {
  Route out;
  std::string target = "DIRECT";
  if (settings_.mode == "global") {
    target = "GLOBAL";
  } else if (settings_.mode == "rule") {
    if (auto match = match_rules(rules_, host, port, model_->rule_providers())) {
      target = match->target;
      out.rule = match->type;
      out.rule_payload = match->payload;
    }
  }
  out.chains = model_->chain(target);
  // The first chain entry is the innermost adapter, the one that would carry the traffic, so it
  // alone decides rejection. A name the model doesn't know is not rejected.
  Node* leaf = model_->find(out.chains.front());
  out.rejected = leaf && leaf->rejects;
  return out;
}

// The chain is used only to find out whether the leaf rejects; the request itself is the same for
// any other leaf. A rejecting or unknown leaf is not probed, and the default outcome, failed with
// delay 0, is recorded on the tested name.
asio::awaitable<DelayOutcome> Engine::test_delay(std::string name, std::string url, std::chrono::milliseconds timeout,
                                                 ExpectedStatus expected) {
  auto model = model_;
  auto chain = model->chain(name);
  Node* leaf = model->find(chain.front());
  DelayOutcome outcome;
  if (leaf && !leaf->rejects) {
    outcome = co_await measure_delay(names_, url, timeout, settings_.unified_delay, expected);
  }
  // Recorded on the model taken at the start, so a test that outlasts an install() does not write
  // into the new model.
  if (Node* node = model->find(name)) model->record_delay(*node, url, outcome.delay, outcome.expected);
  co_return outcome;
}

// Starts a fixed number of workers that share one index into names. With 25 names and parallel 10,
// ten tests start and each worker takes the next name as it finishes, so a slow proxy holds up
// only its own worker. The plain counters in Join rely on io_ being run by a single thread.
asio::awaitable<void> Engine::test_all(std::vector<std::string> names, std::string url,
                                       std::chrono::milliseconds timeout, ExpectedStatus expected,
                                       std::size_t parallel) {
  struct Join {
    std::size_t next = 0;
    std::size_t running = 0;
    asio::steady_timer done;
  };
  // The timer never expires by itself; it serves as a signal, and the last worker's cancel() ends
  // the wait below.
  auto join = std::make_shared<Join>(Join{0, 0, asio::steady_timer(io_, asio::steady_timer::time_point::max())});
  // The workers refer to names, url, expected and this lambda, which all live in this coroutine's
  // frame, so it must not return before the last worker is done.
  auto worker = [this, join, &names, &url, timeout, &expected]() -> asio::awaitable<void> {
    while (join->next < names.size()) {
      // Checking and advancing the index happen with no suspension in between, so two workers
      // cannot take the same name.
      std::string name = names[join->next++];
      co_await test_delay(name, url, timeout, expected);
    }
    if (--join->running == 0) join->done.cancel();
  };
  std::size_t workers = std::min(parallel, names.size());
  // Without workers nobody would cancel the timer, and the wait would not end.
  if (workers == 0) co_return;
  join->running = workers;
  for (std::size_t i = 0; i < workers; ++i) asio::co_spawn(io_, worker(), asio::detached);
  co_await join->done.async_wait(kUseTuple);
}

asio::awaitable<std::map<std::string, int>> Engine::test_group(std::string group, std::string url,
                                                               std::chrono::milliseconds timeout,
                                                               ExpectedStatus expected) {
  auto model = model_;
  std::map<std::string, int> out;
  Node* node = model->find(group);
  if (!node || !node->group) co_return out;
  // A test drops the group's pin first.
  model->unpin(*node->group);
  // A url_test group is tested with its own URL, and the one passed in is ignored. The new value
  // must be set before the tests, because the results are looked up under the same url below.
  if (node->group->spec.type == GroupType::url_test) url = model->test_url(*node->group);
  auto members = model->members(*node->group);
  // Parallel equals the member count, so all start together and the group takes about one timeout,
  // not one per member.
  co_await test_all(members, url, timeout, expected, members.size());
  for (const auto& name : members) {
    Node* member = model->find(name);
    if (!member) continue;
    auto it = member->extra.find(url);
    // A latest entry with delay 0 is a failed test, so that member is left out of the result.
    if (it != member->extra.end() && !it->second.history.empty() && it->second.history.back().delay > 0) {
      out[name] = it->second.history.back().delay;
    }
  }
  co_return out;
}

asio::awaitable<void> Engine::health_check_provider(std::string name) {
  auto model = model_;
  auto it = model->proxy_providers().find(name);
  if (it == model->proxy_providers().end()) co_return;
  const HealthCheckSpec& hc = it->second.spec.health_check;
  std::string url = hc.url.empty() ? std::string(kDefaultTestUrl) : hc.url;
  // A filter that cannot be parsed falls back to accepting every status.
  auto expected = parse_expected_status(hc.expected_status).value_or(ExpectedStatus{});
  co_await test_all(it->second.proxies, url, std::chrono::milliseconds(hc.timeout), expected, kHealthCheckParallel);
}

void Engine::start_health_checks() {
  for (const auto& name : model_->group_names()) {
    Node* node = model_->find(name);
    const GroupSpec& spec = node->group->spec;
    // Groups that list no proxies themselves get no loop, and an interval of 0 or less would make
    // the loop run without a pause.
    if (spec.proxies.empty() || spec.interval <= 0) continue;
    asio::co_spawn(io_, health_check_loop(model_, name), asio::detached);
  }
  for (const auto& [name, provider] : model_->proxy_providers()) {
    if (!provider.spec.health_check.enable) continue;
    // Runs a single check for the provider; unlike the groups, it is not repeated here.
    asio::co_spawn(io_, health_check_provider(name), asio::detached);
  }
}

// One check right away, then every interval while the group is in use (or
// always when not lazy); ends when a new config replaces the model.
asio::awaitable<void> Engine::health_check_loop(std::weak_ptr<Model> weak, std::string group) {
  asio::steady_timer timer(io_);
  for (bool first = true;; first = false) {
    // The weak pointer lets a replaced model be freed while the loop sleeps. An old model may also
    // live on in another coroutine, hence the comparison with model_.
    auto model = weak.lock();
    if (!model || model != model_) co_return;
    Node* node = model->find(group);
    if (!node || !node->group) co_return;
    const GroupSpec spec = node->group->spec;
    auto interval = std::chrono::seconds(spec.interval);
    // With an interval of 300, a lazy group last used 299 seconds ago is tested and one used 300
    // seconds ago is skipped.
    bool used = Clock::now() - node->group->last_used < interval;
    if (first || !spec.lazy || used) {
      auto expected = parse_expected_status(spec.expected_status).value_or(ExpectedStatus{});
      co_await test_all(model->members(*node->group), model->test_url(*node->group),
                        std::chrono::milliseconds(spec.timeout), expected, kHealthCheckParallel);
      if (Node* again = model->find(group); again && again->group) model->now(*again);
    }
    // Released before the wait; otherwise this loop would keep a replaced model alive for up to a
    // whole interval.
    model.reset();
    // The interval counts from the end of the tests, so rounds are spaced by the interval plus the
    // time the tests took.
    timer.expires_after(interval);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec) co_return;
  }
}

}  // namespace standin
