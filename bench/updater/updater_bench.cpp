// A 64 MiB signed update package from the loopback release site: the
// updater's download (every chunk reported as a Progress message on the
// channel, the whole package checked against its minisign signature)
// against plain curl fetching the same file, both timed in every iteration.
// Counters: "ratio" (updater / curl; at most 1.3), the mean of each side,
// and "peak_rss_over_package" (the peak resident set grown during the
// updater's side, over the package size: one package plus a constant).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/updater/package_download.hpp"
#include "feat/core_upgrade/testing/release_site.hpp"
#include "platform/captured_run.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPackageBytes = 64 << 20;

// The platform root whose certificate store trusts the release site.
struct PlatformRoot {
  PlatformRoot() {
    std::string pattern = (fs::temp_directory_path() / "quenor-updater-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    setenv("QUENOR_PLATFORM_ROOT", path.c_str(), 1);
  }
  ~PlatformRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string package() {
  std::string bytes(kPackageBytes, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
long status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void DownloadRatio(benchmark::State& state) {
  PlatformRoot root;
  runtime::Runtime rt = runtime::Runtime::build().value();
  core_upgrade_testing::ReleaseSite site(root.path);
  updater::UpdateRecord record;
  {
    const std::string bytes = package();
    record.version = "2.7.0";
    record.download_url = site.url("/quenor-2.7.0.pkg");
    record.pubkey = site.update_pubkey();
    record.signature = site.sign(bytes);
    site.answer("/quenor-2.7.0.pkg", network::testing::respond(bytes));
  }
  const std::string roots = (root.path / "certificates" / "roots.pem").string();

  double updater_time = 0;
  double curl_time = 0;
  long grown = 0;
  std::atomic<std::uint64_t> messages{0};
  for (auto _ : state) {
    reset_peak_rss();
    const long before = status_kib("VmRSS:");
    auto start = Clock::now();
    {
      auto got = rt.handle().block_on([&record, &messages]() -> runtime::Task<Result<std::string>> {
        updater::EventChannel channel = [&messages](std::string) -> Status {
          messages.fetch_add(1, std::memory_order_relaxed);
          return {};
        };
        co_return co_await updater::download_package(record, std::move(channel));
      });
      updater_time += seconds_since(start);
      grown = std::max(grown, status_kib("VmHWM:") - before);
      if (!got.ok() || got->size() != kPackageBytes) {
        state.SkipWithError(got.ok() ? "short package" : got.error().chain().c_str());
        break;
      }
    }

    start = Clock::now();
    auto curl =
        platform::run_captured("/usr/bin/curl", {"-sS", "-o", "/dev/null", "--cacert", roots, record.download_url});
    curl_time += seconds_since(start);
    if (!curl.ok() || curl->exit_code != 0) {
      state.SkipWithError(curl.ok() ? curl->standard_error.c_str() : curl.error().chain().c_str());
      break;
    }
  }
  state.counters["ratio"] = updater_time / curl_time;
  state.counters["updater_ms"] = updater_time * 1000 / static_cast<double>(state.iterations());
  state.counters["curl_ms"] = curl_time * 1000 / static_cast<double>(state.iterations());
  state.counters["peak_rss_over_package"] = static_cast<double>(grown) * 1024 / kPackageBytes;
  state.counters["messages_per_run"] = static_cast<double>(messages.load()) / static_cast<double>(state.iterations());
  rt.shutdown();
}

}  // namespace

BENCHMARK(DownloadRatio)->Unit(benchmark::kMillisecond)->Iterations(16);
