// The service link's hot paths against baselines in the same run: the start
// of the core through the stand-in service against a sidecar start of the
// same profile (medians of 10), and a 32 MiB geo database synced in chunks
// against the same chunk requests without decoding and writing, with the
// growth of the peak resident memory the sync causes.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/link/runtime_files.hpp"
#include "core/service/link/service_link.hpp"
#include "core/service/owner_session.hpp"
#include "core/validate/sidecar_program.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime.hpp"
#include "service-ipc/testing/service_fixture.hpp"
#include "startup/local_server.hpp"
#include "utils/app_home_canonical.hpp"
#include "utils/dirs.hpp"
#include "yaml/reader.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 10;
constexpr int kSyncs = 3;
// 33,554,432 bytes, a whole number of the 1 MiB blocks write_geo_database puts out, so the file on
// disk has exactly this size and the check after each sync can compare for equality.
constexpr std::uint64_t kGeoBytes = 32ull << 20;
constexpr const char* kProfile =
    "mode: rule\nlog-level: info\nallow-lan: false\nproxies: []\nproxy-groups:\n"
    "  - name: G\n    type: select\n    proxies: [DIRECT, REJECT]\nrules:\n  - MATCH,DIRECT\n";

// Takes a copy because sorting reorders it, and needs at least one sample. Nothing is averaged:
// ten samples give index 5, the sixth smallest, and three give index 1, the true middle.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The measured path's median as the iteration's time, both medians and their
// ratio as counters.
void report_medians(benchmark::State& state, const std::string& measured, std::vector<double> measured_ms,
                    const std::string& baseline, std::vector<double> baseline_ms) {
  const double path = median_ms(std::move(measured_ms));
  const double base = median_ms(std::move(baseline_ms));
  // The library wants seconds here and uses the value only because both benchmarks are registered
  // with UseManualTime. Medians of 300 ms and 200 ms report 0.3 s and a ratio of 1.5, so above 1
  // the measured path is the slower one.
  state.SetIterationTime(path / 1000.0);
  state.counters[measured + "_ms"] = path;
  state.counters[baseline + "_ms"] = base;
  state.counters["ratio"] = path / base;
}

// The benchmark library keeps the text's pointer, so it must outlive the run.
void skip_with(benchmark::State& state, std::string text) {
  static std::string kept;
  kept = std::move(text);
  state.SkipWithError(kept.c_str());
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls. The difference of two
// readings is therefore only what was added to the peak: work that fits below an earlier peak
// shows as 0.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The client lives until the process ends; at its end the service (and with
// it the core it runs) stops and the private root goes.
std::uint32_t bench_service_pid = 0;
// Kept outside Client because an atexit handler takes no arguments.
std::string bench_root;
void end_bench_service() {
  // Stop first, as the service and its core still use files below the root. The error_code
  // overload keeps a failed removal from throwing while the process exits.
  service_testing::stop_registered_service(bench_service_pid);
  std::error_code ec;
  fs::remove_all(bench_root, ec);
}

// A private data home and platform root with the stand-in service running
// the approved stand-in core, and one runtime for the whole run.
struct Client {
  Client() : rt(std::move(runtime::Runtime::build(runtime::RuntimeOptions{4})).value()) {
    std::string pattern = (fs::temp_directory_path() / "quenor-service-link-bench-XXXXXX").string();
    // mkdtemp fills in the six X in place, so the pattern holds the real path afterwards. Going on
    // without a folder of its own would point the variables below at the wrong place, hence the
    // abort.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    // Set before the service starts and before the core is configured, so whatever looks up these
    // folders from here on finds the private ones.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    // Values inherited from the calling shell must not shape the measured run.
    unsetenv("QUENOR_SERVICE_FAULTS");
    unsetenv("QUENOR_SERVICE_REQUEST_LOG");
    home = root / "data" / "app.quenor.desktop";
    fs::create_directories(home);
    fs::create_directories(root / "run");
    // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
    fs::permissions(root / "run", fs::perms::owner_all);
    validate::set_sidecar_program_dir(fs::path(STANDIN_CORE).parent_path());
    // The system proxy written once a core is ready names the PAC server's port.
    server::store_embedded_server_port(33331);
    service_testing::approve_standin_core();
    bench_service_pid = service_testing::start_registered_service();
    bench_root = root.string();
    std::atexit(&end_bench_service);

    mihomo::MihomoConfig config;
    config.protocol = mihomo::Protocol::LocalSocket;
    config.socket_path = "\\\\.\\pipe\\kestrin-mihomo-unset";
    auto http = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
    manager::LifecycleOptions options;
    options.mihomo = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, *http});
    // The same link that start_with refreshes, so the manager and the health check share one
    // object.
    options.service = link;
    lifecycle = std::make_shared<manager::CoreLifecycleManager>(std::move(options));
    manager::CoreLifecycleManager::set_global(lifecycle);
    // Done once for the whole run, so service and sidecar starts work from the same profile and
    // their times can be compared.
    rt.handle().block_on([]() -> runtime::Task<void> {
      Draft<IRuntime> layer = co_await Config::runtime();
      layer.edit_draft([](IRuntime& record) { record.config = yaml::parse(kProfile)->as_mapping(); });
      layer.apply();
    });
  }
  // Ready is not simply claimed: the link is asked to refresh the health, and that request is part
  // of the measured start. Any other health is written straight into the run state, which lets the
  // sidecar case run while the service is still up.
  Status start_with(runstate::ServiceHealthKind health) {
    return rt.handle().block_on([&]() -> runtime::Task<Status> {
      if (health.is<runstate::HealthReady>()) {
        co_await link->refresh_health();
      } else {
        runstate::RunState::global().set_service_health(health);
      }
      co_return co_await lifecycle->start_core();
    });
  }
  void stop() {
    rt.handle().block_on([&]() -> runtime::Task<void> { (void)co_await lifecycle->stop_core(); });
  }

  fs::path root;
  fs::path home;
  runtime::Runtime rt;
  std::shared_ptr<service::ServiceLink> link = std::make_shared<service::ServiceLink>();
  std::shared_ptr<manager::CoreLifecycleManager> lifecycle;
};

Client& client() {
  // Built on the first call and shared by both benchmarks. It is never deleted, so no destructor
  // runs at exit beside end_bench_service.
  static Client* shared = new Client();
  return *shared;
}

// Milliseconds from the start request to a ready core, or the failure.
Result<double> timed_start(Client& c, runstate::ServiceHealthKind health, runstate::RunningMode expected) {
  auto since = Clock::now();
  Status started = c.start_with(std::move(health));
  double ms = elapsed_ms(since);
  if (!started.ok()) return std::move(started).error();
  // An ok status alone is not enough: a start that ended in the other mode would put the wrong
  // path's time into the samples.
  if (c.lifecycle->running_mode() != expected || !c.lifecycle->is_core_ready()) {
    return Error("the core did not run in the expected mode");
  }
  // Outside the measured time, and needed so that the next start begins without a running core.
  c.stop();
  return ms;
}

void BM_ServiceStartAgainstSidecarStart(benchmark::State& state) {
  Client& c = client();
  for (auto _ : state) {
    std::vector<double> service_ms;
    std::vector<double> sidecar_ms;
    // The two kinds alternate within each round, so a slow drift of the machine's load falls on
    // both medians alike.
    for (int i = 0; i < kStarts; ++i) {
      auto by_service = timed_start(c, runstate::ServiceHealthKind::ready(), runstate::RunningMode::Service);
      auto by_sidecar = timed_start(c, runstate::ServiceHealthKind::not_installed(), runstate::RunningMode::Sidecar);
      if (!by_service.ok() || !by_sidecar.ok()) {
        skip_with(state, (by_service.ok() ? by_sidecar.error() : by_service.error()).chain());
        return;
      }
      service_ms.push_back(*by_service);
      sidecar_ms.push_back(*by_sidecar);
    }
    report_medians(state, "service", std::move(service_ms), "sidecar", std::move(sidecar_ms));
  }
}

// One iteration is enough because the body repeats the starts itself and hands over the median.
BENCHMARK(BM_ServiceStartAgainstSidecarStart)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The service's runtime folder of the running core.
fs::path service_runtime(const Client& c) {
  // Finds the folder by the config.yaml in it, so the core must have been started through the
  // service before. With no such file the result is an empty path, which the caller has to check.
  for (const auto& entry : fs::recursive_directory_iterator(c.root / "platform")) {
    if (entry.path().filename() == "config.yaml") return entry.path().parent_path();
  }
  return {};
}

void write_geo_database(const fs::path& path, std::uint64_t size, fs::file_time_type at) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  // 131 is odd, so the bytes run through all 256 values before repeating: 0, 131, 6, 137 and so
  // on.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
  // Writes whole blocks, so the size is rounded up: 1024 gives a file of 1 MiB, and 32 MiB gives
  // exactly 32 blocks.
  for (std::uint64_t written = 0; written < size; written += block.size()) out << block;
  // Closed before the time is set, as a later flush would stamp the file with the current time
  // again.
  out.close();
  fs::last_write_time(path, at);
}

// The chunk requests of one transfer, each reply decoded by the client but
// its bytes neither decoded from hex nor written.
Status fetch_only(Client& c) {
  return c.rt.handle().block_on([]() -> runtime::Task<Status> {
    QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
    QN_CO_TRY(auto session, service::owner_session());
    std::uint64_t offset = 0;
    for (;;) {
      QN_CO_TRY(auto fetched, co_await service::fetch_runtime_file(credentials, *session, "Country.mmdb", offset));
      const auto* chunk = std::get_if<service::RuntimeChunk>(&fetched);
      if (chunk == nullptr) co_return Error("the service has no Country.mmdb");
      // Checked after the reply, since only a reply tells the length. The last request therefore
      // starts at the end of the file and brings no new bytes.
      if (offset >= chunk->len) co_return Status{};
      // Two hex digits stand for one byte: a chunk of 2,000 digits moves the offset by 1,000.
      offset += chunk->hex.size() / 2;
    }
  });
}

Status sync_once(Client& c) {
  return c.rt.handle().block_on([&c]() -> runtime::Task<Status> {
    QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
    QN_CO_TRY(auto session, service::owner_session());
    co_return co_await service::sync_runtime_file(std::move(credentials), *session, "Country.mmdb",
                                                  c.home / "Country.mmdb");
  });
}

void BM_GeoDatabaseSyncAgainstBareChunkRequests(benchmark::State& state) {
  Client& c = client();
  // Two hours back against one minute for the service's file, so the local copy is the older of
  // the two.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  write_geo_database(c.home / "Country.mmdb", 1024, old_time);
  Status started = c.start_with(runstate::ServiceHealthKind::ready());
  fs::path runtime_dir = service_runtime(c);
  if (!started.ok() || runtime_dir.empty()) {
    skip_with(state, started.ok() ? "no service runtime folder" : started.error().chain());
    return;
  }
  const auto service_time = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  write_geo_database(runtime_dir / "Country.mmdb", kGeoBytes, service_time);
  for (auto _ : state) {
    std::vector<double> sync_ms;
    std::vector<double> bare_ms;
    long growth_kib = 0;
    for (int i = 0; i < kSyncs; ++i) {
      // The sync before may have replaced the file, so its time is set back and each round starts
      // from an older local copy.
      fs::last_write_time(c.home / "Country.mmdb", old_time);
      const long before = peak_rss_kib();
      auto since = Clock::now();
      Status synced = sync_once(c);
      sync_ms.push_back(elapsed_ms(since));
      // Read before the bare requests run, so their memory is not counted in this round. The
      // largest of the rounds is kept, because later ones mostly fit below the peak already
      // reached.
      growth_kib = std::max(growth_kib, peak_rss_kib() - before);
      since = Clock::now();
      Status bare = fetch_only(c);
      bare_ms.push_back(elapsed_ms(since));
      // The local copy starts at 1 MiB, so in the first round the size shows whether the large
      // file really arrived, even when the sync reported success.
      if (!synced.ok() || !bare.ok() || fs::file_size(c.home / "Country.mmdb") != kGeoBytes) {
        skip_with(state, !synced.ok() ? synced.error().chain()
                         : !bare.ok() ? bare.error().chain()
                                      : std::string("the database was not installed"));
        c.stop();
        return;
      }
    }
    report_medians(state, "sync", std::move(sync_ms), "bare", std::move(bare_ms));
    state.counters["peak_rss_growth_mib"] = static_cast<double>(growth_kib) / 1024.0;
  }
  // One core serves all rounds, so it is stopped only here or on the failure path above.
  c.stop();
}

BENCHMARK(BM_GeoDatabaseSyncAgainstBareChunkRequests)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
