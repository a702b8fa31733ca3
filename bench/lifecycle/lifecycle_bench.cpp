// Client start to core ready on the large subscription: the sidecar start
// (runtime file, spawn, readiness over the controller socket, selection
// restore) against the stand-in core, and the client's resident memory once
// the core runs and the client idles.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/run_state.hpp"
#include "core/validate/sidecar_program.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/runtime.hpp"
#include "startup/local_server.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct Home {
  Home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-lifecycle-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    std::filesystem::create_directories(root / "data" / "app.quenor.desktop");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    validate::set_sidecar_program_dir(std::filesystem::path(STANDIN_CORE).parent_path());
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

// One client for every repetition: the process has one runtime, and the
// restore worker lives on it.
struct Client {
  Client() : rt(std::move(runtime::Runtime::build(runtime::RuntimeOptions{4})).value()) {
    mihomo::MihomoConfig config;
    config.protocol = mihomo::Protocol::LocalSocket;
    config.socket_path = "\\\\.\\pipe\\kestrin-mihomo-unset";
    auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
    manager::LifecycleOptions options;
    options.mihomo = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
    lifecycle = std::make_shared<manager::CoreLifecycleManager>(std::move(options));
    manager::CoreLifecycleManager::set_global(lifecycle);
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    // Once the core is ready the system proxy step builds its PAC address
    // from the embedded server's port, which the start-up guard would hold.
    server::store_embedded_server_port(33331);
    subscription_size = subscription.size();
    rt.handle().block_on([this]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([&](IRuntime& record) { record.config = yaml::parse(subscription)->as_mapping(); });
      layer.apply();
    });
    subscription.clear();
    subscription.shrink_to_fit();
  }
  Home home;
  runtime::Runtime rt;
  std::shared_ptr<manager::CoreLifecycleManager> lifecycle;
  std::string subscription = yaml::testing::generate_subscription();
  std::size_t subscription_size = 0;
};

Client& client() {
  static Client* shared = new Client();
  return *shared;
}

void BM_ClientStartToCoreReady(benchmark::State& state) {
  Client& c = client();
  long idle_kib = 0;
  for (auto _ : state) {
    auto started =
        c.rt.handle().block_on([&]() -> runtime::Task<Status> { co_return co_await c.lifecycle->start_core(); });
    if (!started.ok()) {
      state.SkipWithError(started.error().chain().c_str());
      break;
    }
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idle_kib = resident_kib();
    c.rt.handle().block_on([&]() -> runtime::Task<void> { co_await c.lifecycle->stop_core(); });
    state.ResumeTiming();
  }
  state.counters["idle_rss_mib"] = static_cast<double>(idle_kib) / 1024.0;
  state.counters["subscription_mib"] = static_cast<double>(c.subscription_size) / (1024.0 * 1024.0);
}

BENCHMARK(BM_ClientStartToCoreReady)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
