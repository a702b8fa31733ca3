// Backups of a data home with 200 profile files of 1 MiB each.
//
// CreateRatio: making the backup archive against copying the same files
// into a folder, both timed in every iteration. RestoreRatio: restoring
// that archive (staging, checks, swap and the reload of the layers)
// against copying the files back. Counters: "ratio" (backup side / copy
// side), "backup_ms" and "copy_ms" (each side's time per iteration), and
// "peak_rss_over_largest" (the peak resident set grown during the backup
// side, over the largest file; it must stay below 2 plus a constant).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.hpp"
#include "core/backup/archive.hpp"
#include "feat/backup/restore.hpp"
#include "runtime/runtime.hpp"
#include "startup/local_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a throwaway data home on disk, points the process at it through environment variables,
// then times the program's backup code and a plain file copy in turn. Both benchmarks construct a
// Home before the Runtime, so the variables are in place before the runtime or any backup code
// starts. Times are summed by hand in seconds and become counters after the loop. Memory figures
// come from /proc/self, so they depend on Linux.
constexpr int kFiles = 200;
// Also the divisor of the memory counter, because every profile has this size and the other files
// are tiny.
constexpr std::size_t kFileBytes = 1 << 20;

// Owns one temporary tree: made by the constructor, deleted by the destructor. The environment
// variables outlive it, and the next Home overwrites them.
struct Home {
  Home() {
    // The system's folder, read before any home points TMPDIR into itself.
    static const fs::path base = fs::temp_directory_path();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and root is
    // taken from it afterwards.
    std::string pattern = (base / "quenor-backup-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // temp_directory_path() fails for a folder that does not exist, so tmp must be made before
    // other code asks for it.
    for (const char* dir : {"tmp", "run", "copy"}) fs::create_directories(root / dir);
    // This replaces the mode outright and leaves 0700 whatever the umask was, as the XDG rules ask
    // of a runtime folder.
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directories(data() / "profiles");
    std::string bytes(kFileBytes, 'x');
    for (int i = 0; i < kFiles; ++i) {
      // One byte in every 4096 changes, so the files compress very well. At offset 4096, file 0
      // holds 'o' (4096 % 26 = 14) and file 1 holds 'p'; the contents repeat every 26 files.
      for (std::size_t at = 0; at < bytes.size(); at += 4096) bytes[at] = static_cast<char>('a' + (i + at) % 26);
      std::ofstream(data() / "profiles" / ("p" + std::to_string(i) + ".yaml"), std::ios::binary) << bytes;
    }
    std::ofstream(data() / "config.yaml") << "mixed-port: 7897\n";
    std::ofstream(data() / "kestrin.yaml") << "language: en\nenable_system_proxy: false\n";
    std::ofstream(data() / "profiles.yaml") << "current: null\nitems: []\n";
  }
  ~Home() {
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
  fs::path data() const { return root / "data" / "app.quenor.desktop"; }
  fs::path root;
};

// Writing 5 makes the kernel lower the high-water mark to the current resident size, so VmHWM then
// covers only what follows.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Skips the six characters of the label; stol passes over the blanks and stops at the unit. The
// result is in KiB, or 0 when the line is absent.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}
long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Copies one flat folder. Existing targets are overwritten, which the restore side needs because
// its files are already there; a subfolder in the source would make copy_file throw.
void copy_all(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& item : fs::directory_iterator(from)) {
    fs::copy_file(item.path(), to / item.path().filename(), fs::copy_options::overwrite_existing);
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void CreateRatio(benchmark::State& state) {
  Home home;
  runtime::Runtime rt = runtime::Runtime::build().value();
  double archive_time = 0;
  double copy_time = 0;
  long grown = 0;
  for (auto _ : state) {
    reset_peak_rss();
    // The baseline is read after the reset and before the clock starts, so neither read counts as
    // backup time.
    const long before = rss_kib();
    auto start = Clock::now();
    auto archive = rt.handle().block_on(
        []() -> runtime::Task<Result<backup::Archive>> { co_return co_await backup::create_backup_archive(); });
    archive_time += seconds_since(start);
    grown = std::max(grown, peak_rss_kib() - before);
    if (!archive.ok()) {
      state.SkipWithError(archive.error().chain().c_str());
      break;
    }
    // Deleted outside both timed spans, so archives do not pile up between rounds.
    fs::remove(archive->path);

    start = Clock::now();
    copy_all(home.data() / "profiles", home.root / "copy");
    copy_time += seconds_since(start);
    fs::remove_all(home.root / "copy");
  }
  state.counters["ratio"] = archive_time / copy_time;
  state.counters["backup_ms"] = archive_time * 1000 / static_cast<double>(state.iterations());
  state.counters["copy_ms"] = copy_time * 1000 / static_cast<double>(state.iterations());
  // Growth is in KiB: 3072 KiB times 1024 over 1 MiB gives 3.0.
  state.counters["peak_rss_over_largest"] = static_cast<double>(grown) * 1024 / kFileBytes;
  rt.shutdown();
}

void RestoreRatio(benchmark::State& state) {
  Home home;
  runtime::Runtime rt = runtime::Runtime::build().value();
  server::store_embedded_server_port(33331);
  // Made once, outside the timing, and restored in every iteration, so the file has to survive
  // each restore.
  auto archive = rt.handle().block_on(
      []() -> runtime::Task<Result<backup::Archive>> { co_return co_await backup::create_backup_archive(); });
  if (!archive.ok()) return state.SkipWithError(archive.error().chain().c_str());
  double restore_time = 0;
  double copy_time = 0;
  long grown = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const long before = rss_kib();
    auto start = Clock::now();
    const fs::path path = archive->path;
    Status restored = rt.handle().block_on(
        [path]() -> runtime::Task<Status> { co_return co_await feat::backup::apply_restored_backup(path); });
    restore_time += seconds_since(start);
    grown = std::max(grown, peak_rss_kib() - before);
    if (!restored.ok()) {
      state.SkipWithError(restored.error().chain().c_str());
      break;
    }

    // This untimed copy only prepares the source; the timed one below writes back over the
    // profiles folder.
    copy_all(home.data() / "profiles", home.root / "copy");
    start = Clock::now();
    copy_all(home.root / "copy", home.data() / "profiles");
    copy_time += seconds_since(start);
    fs::remove_all(home.root / "copy");
  }
  state.counters["ratio"] = restore_time / copy_time;
  state.counters["backup_ms"] = restore_time * 1000 / static_cast<double>(state.iterations());
  state.counters["copy_ms"] = copy_time * 1000 / static_cast<double>(state.iterations());
  state.counters["peak_rss_over_largest"] = static_cast<double>(grown) * 1024 / kFileBytes;
  rt.shutdown();
}

}  // namespace

// A fixed count keeps the library from calling the function repeatedly to find one, which would
// write the 200 MiB home again each time.
BENCHMARK(CreateRatio)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RestoreRatio)->Unit(benchmark::kMillisecond)->Iterations(5);
