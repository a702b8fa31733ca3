// Switching the system proxy on, from the toggle to the setting visible in
// the registry hive, with a phone book of 16 dial-up entries that each get
// the proxy too, against the stand-in core as the running sidecar.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "core/validate/sidecar_program.hpp"
#include "feat/proxy/toggle.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/registry.hpp"
#include "runtime/runtime.hpp"
#include "startup/local_server.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/testing/wininet_standin.hpp"
#include "yaml/reader.hpp"

namespace {

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;

constexpr const char* kRuntimeConfig =
    "mode: rule\nmixed-port: 0\nproxies: []\nproxy-groups:\n"
    "  - name: G\n    type: select\n    proxies: [DIRECT]\nrules:\n  - MATCH,DIRECT\n";

// Points the XDG directories and the platform root into a fresh temporary tree, so a run neither
// reads nor changes the user's own data.
struct Home {
  Home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-sysproxy-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string, and root can be set only
    // after the call.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    std::filesystem::create_directories(root / "data" / "app.quenor.desktop");
    std::filesystem::create_directories(root / "run");
    // A runtime directory has to be accessible to its owner alone, whatever the umask gave it.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    validate::set_sidecar_program_dir(std::filesystem::path(STANDIN_CORE).parent_path());
  }
  ~Home() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

// Reads the setting back on its own instead of relying on the toggle's answer. A missing key or
// value counts as off.
bool proxy_enabled_in_hive() {
  auto key = Key::open(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::Query);
  if (!key.ok()) return false;
  auto value = key->get_value("ProxyEnable");
  return value.ok() && value->number == 1;
}

std::vector<std::string> phone_book() {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back("dial-up-" + std::to_string(i));
  return names;
}

// One client with a running core for every repetition.
struct Client {
  Client() : rt(std::move(runtime::Runtime::build(runtime::RuntimeOptions{4})).value()) {
    sysproxy::testing::set_phone_book(phone_book());
    server::store_embedded_server_port(33331);
    mihomo::MihomoConfig config;
    config.protocol = mihomo::Protocol::LocalSocket;
    config.socket_path = "\\\\.\\pipe\\kestrin-mihomo-unset";
    auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
    manager::LifecycleOptions options;
    options.mihomo = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
    lifecycle = std::make_shared<manager::CoreLifecycleManager>(std::move(options));
    // toggle_system_proxy takes no arguments, so the lifecycle and its mihomo client are
    // registered with the globals. All of them must share this one object, the same that starts
    // the core below.
    manager::CoreLifecycleManager::set_global(lifecycle);
    manager::CoreManager::global().set_lifecycle(lifecycle);
    manager::CoreManager::global().set_mihomo(lifecycle->mihomo());
    handle::Handle::global().set_mihomo(lifecycle->mihomo());
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    // block_on returns only when the coroutine is done, so capturing this is sound. Both drafts
    // are applied before start_core, so that the core starts with them in place. The outcome is
    // kept in started for the benchmark to report.
    started = rt.handle().block_on([this]() -> runtime::Task<Status> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      settings.edit_draft([](IKestrin& record) { record.proxy_host = TriStr("127.0.0.1"); });
      settings.apply();
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([](IRuntime& record) { record.config = yaml::parse(kRuntimeConfig)->as_mapping(); });
      layer.apply();
      co_return co_await lifecycle->start_core();
    });
  }
  std::optional<bool> toggle() {
    return rt.handle().block_on(
        []() -> runtime::Task<std::optional<bool>> { co_return co_await proxy::toggle_system_proxy(); });
  }
  // Must stay the first member: its constructor sets the environment before the runtime, and
  // whatever runs on it, can read those variables.
  Home home;
  runtime::Runtime rt;
  std::shared_ptr<manager::CoreLifecycleManager> lifecycle;
  Status started;
};

// Never deleted, so no teardown runs during static destruction, when the globals that share the
// lifecycle may be gone already.
Client& client() {
  static Client* shared = new Client();
  return *shared;
}

// Sorts its own copy and takes the nearest rank; values must not be empty. For 20 values and a
// share of 0.95, 0.95 * 19 + 0.5 is 18.55, so index 18 is used, the second largest.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void BM_SystemProxyOnUntilVisibleInHive(benchmark::State& state) {
  Client& c = client();
  if (!c.started.ok()) {
    state.SkipWithError(c.started.error().chain().c_str());
    return;
  }
  for (auto _ : state) {
    std::optional<bool> now_on = c.toggle();
    // Comparing the optional with true rejects an empty result as well as false. The hive is read
    // inside the timed part, since the measure ends when the setting is visible.
    if (now_on != true || !proxy_enabled_in_hive()) {
      state.SkipWithError("the system proxy did not switch on");
      break;
    }
    // Switching off again is not timed, but it has to succeed: the next iteration must start from
    // off, or its toggle would go the wrong way.
    state.PauseTiming();
    if (c.toggle() != false) {
      state.SkipWithError("the system proxy did not switch off");
      break;
    }
    state.ResumeTiming();
  }
}

// Each repetition yields the mean of 5 switches, so p95 is taken over 20 such means and not over
// single switches. Real time is used because the calling thread's CPU time would miss work done
// elsewhere while it waits.
BENCHMARK(BM_SystemProxyOnUntilVisibleInHive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(20)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
