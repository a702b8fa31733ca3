// Cost of a log call on the emitting thread, and proof that threads logging
// at full speed never wait for the writer: lines are dropped and counted.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <source_location>
#include <thread>

#include "brookwend/pipeline.hpp"
#include "logging/log.hpp"

namespace {

constexpr std::string_view kLogModule = "app_lib::bench::logging";

struct Installed {
  std::filesystem::path dir;
  brookwend::Handle handle;
};

// One pipeline for the run: console on /dev/null (so no console line is
// made; BM_WrittenCallWithConsole has one that is), the sink to a temporary
// folder, level Info.
Installed& installed() {
  static Installed* inst = [] {
    auto dir = std::filesystem::temp_directory_path() / ("quenor-logging-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    brookwend::FileWriterSettings settings;
    settings.directory = dir;
    settings.max_bytes = std::uint64_t{64} << 20;
    settings.max_files = 1;
    brookwend::Environment env;
    env.console_fd = ::open("/dev/null", O_WRONLY);
    auto built = brookwend::build(brookwend::Options{}.with_sink(settings), env);
    if (!built) std::abort();
    auto handle = brookwend::install(std::move(built).value());
    if (!handle) std::abort();
    std::atexit([] { std::filesystem::remove_all(installed().dir); });
    return new Installed{dir, std::move(handle).value()};
  }();
  return *inst;
}

std::uint64_t dropped() { return installed().handle.sink()->dropped(); }

void BM_FormatOnlyBaseline(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    fmt::memory_buffer message;
    fmt::format_to(std::back_inserter(message), "{} connection {} closed after {} ms", logging::LogCategory::Core, ++n,
                   42);
    benchmark::DoNotOptimize(message.data());
  }
}
BENCHMARK(BM_FormatOnlyBaseline);

// Every written line goes to standard output in one write; this is that
// write alone, to /dev/null.
void BM_ConsoleWriteBaseline(benchmark::State& state) {
  int fd = ::open("/dev/null", O_WRONLY);
  std::string line(96, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  ::close(fd);
}
BENCHMARK(BM_ConsoleWriteBaseline);

void BM_FilteredOutCall(benchmark::State& state) {
  installed();
  int n = 0;
  for (auto _ : state) {
    QN_LOG_DEBUG(logging::LogCategory::Core, "connection {} closed after {} ms", ++n, 42);
  }
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_FilteredOutCall)->Threads(1)->Threads(8);

// Times the calling thread gave up the processor to wait (a lock, a futex,
// I/O); preemption by the scheduler is not counted.
long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

void BM_WrittenCall(benchmark::State& state) {
  installed();
  if (state.thread_index() == 0) installed().handle.flush();
  std::uint64_t dropped_before = dropped();
  long switches_before = voluntary_switches();
  int n = 0;
  for (auto _ : state) {
    QN_LOG_INFO(logging::LogCategory::Core, "connection {} closed after {} ms", ++n, 42);
  }
  // Counters are summed over the threads: each reports its own waits, and
  // the first the process-wide drop count.
  state.counters["waits"] = static_cast<double>(voluntary_switches() - switches_before);
  if (state.thread_index() == 0) state.counters["dropped"] = static_cast<double>(dropped() - dropped_before);
}
// The same count for a loop that does nothing: the waits of the benchmark's
// own start and stop barriers, which the figure above includes.
void BM_EmptyLoopWaits(benchmark::State& state) {
  long switches_before = voluntary_switches();
  for (auto _ : state) benchmark::ClobberMemory();
  state.counters["waits"] = static_cast<double>(voluntary_switches() - switches_before);
}
BENCHMARK(BM_EmptyLoopWaits)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK(BM_WrittenCall)->Threads(1)->Threads(8)->UseRealTime();

// A console that shows its lines (a terminal, a journal socket): a pipe a
// thread keeps empty.
class DrainedPipe {
 public:
  DrainedPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) std::abort();
    drain_ = std::thread([fd = fds_[0]] {
      char chunk[65536];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    ::close(fds_[1]);
    drain_.join();
    ::close(fds_[0]);
  }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2];
  std::thread drain_;
};

// The same call as BM_WrittenCall, through a pipeline of its own whose
// console is that pipe: the figure with a console write in it.
void BM_WrittenCallWithConsole(benchmark::State& state) {
  DrainedPipe console;
  brookwend::FileWriterSettings settings;
  settings.directory = installed().dir / "with-console";
  settings.max_bytes = std::uint64_t{64} << 20;
  settings.max_files = 1;
  brookwend::Environment env;
  env.console_fd = console.write_end();
  auto built = brookwend::build(brookwend::Options{}.with_sink(settings), env);
  if (!built) std::abort();
  brookwend::Pipeline& pipeline = *built->pipeline;
  const auto where = std::source_location::current();
  int n = 0;
  for (auto _ : state) {
    fmt::memory_buffer message;
    fmt::format_to(std::back_inserter(message), "{} connection {} closed after {} ms", logging::LogCategory::Core, ++n,
                   42);
    pipeline.dispatch_record(brookwend::LogRecord{brookwend::Level::Info, "app", kLogModule, where.file_name(),
                                                  where.line(), std::string_view(message.data(), message.size())});
  }
}
BENCHMARK(BM_WrittenCallWithConsole)->UseRealTime();

}  // namespace
