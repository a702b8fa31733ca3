// Profile operations on the large generated subscription.
//
// ImportRatio: importing it from a loopback origin (download by the
// profile's route, checks, companions, profile file and profiles.yaml)
// against a bare GET, one YAML parse and one file write of the same bytes,
// both timed in every iteration. Counters: "ratio" (import / bare) and
// "peak_rss_ratio" (the larger peak resident set of an import over that of
// a bare run; the peak is reset before each side).
//
// SwitchRatio: switching the current profile between two large profiles
// against the stand-in core, against one forced configuration update of the
// same core, alternating in every iteration. Counters: the two medians in ms
// and "ratio" (median switch / median update).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/registration.hpp"
#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/notify/handle.hpp"
#include "core/validate/sidecar_program.hpp"
#include "feat/subscription/download.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "runtime/runtime.hpp"
#include "utils/atomic_write.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A temporary data home for the whole process. The variables have to be set before client code
// looks up a path, so both benchmarks call home() before anything else.
struct Home {
  Home() {
    // mkdtemp writes the name it chose over the X's, so the string must be writable and root is
    // taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quenor-profile-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
    std::filesystem::create_directories(data() / "profiles");
    std::filesystem::create_directories(root / "run");
    // Leaves mode 0700 whatever the umask, as the XDG rules ask of a runtime directory.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    validate::set_sidecar_program_dir(std::filesystem::path(STANDIN_CORE).parent_path());
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path data() const { return root / "data" / "app.quenor.desktop"; }
  std::filesystem::path root;
};

// Made on the first call and shared by both benchmarks. SwitchBench's constructor calls this and
// bench_runtime(), so both are complete before the bench is and are destroyed after it.
Home& home() {
  static Home instance;
  return instance;
}

runtime::Runtime& bench_runtime() {
  static runtime::Runtime rt = runtime::Runtime::build(runtime::RuntimeOptions{4}).value();
  return rt;
}

const std::string& subscription() {
  static const std::string text = yaml::testing::generate_subscription();
  return text;
}

// The subscription with its health checks and rule providers pointed at a
// closed loopback port: this machine may have no name server, and the core
// would wait on name lookups instead of loading the profile.
std::string offline_subscription() {
  std::string text = subscription();
  for (const std::string host : {"https://cp.cloudflare.com", "https://www.gstatic.com", "https://rules.example.org"}) {
    // Replaces the host part alone, so the path after it stays. Searching again from the same
    // position still ends, as the new text holds none of the hosts.
    for (std::size_t at = text.find(host); at != std::string::npos; at = text.find(host, at)) {
      text.replace(at, host.size(), "http://127.0.0.1:9");
    }
  }
  return text;
}

// VmHWM after the peak was reset to the current resident set.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// In KiB: stol skips the blanks after the label and stops at the unit. Gives 0 if the line is
// absent.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The baseline side. block_on returns when the task is done, so the caller's clock covers all of
// it and url can be captured by reference. A failed step aborts, so no partial run enters the
// totals.
void bare_get_parse_write(const std::string& url) {
  bench_runtime().handle().block_on([&]() -> runtime::Task<void> {
    Result<network::FetchedText> got = co_await network::fetch_text(url, {}, network::UseBuiltinRoots::No);
    if (!got.ok() || got->status != 200) std::abort();
    auto document = yaml::parse(got->text);
    if (!document.ok()) std::abort();
    // The text is moved away here, so the parse has to come first. The parsed document stays alive
    // through the write and counts in the peak.
    Status written =
        co_await help::atomic_write_file(home().data() / "profiles" / "bare.yaml", std::nullopt, std::move(got->text));
    if (!written.ok()) std::abort();
  });
}

void import_profile(const std::string& url) {
  bench_runtime().handle().block_on([&]() -> runtime::Task<void> {
    // A new, empty layer for each import, so the item list does not grow from one iteration to the
    // next.
    ProfilesLayer layer(IProfiles{std::nullopt, std::vector<PrfItem>{}});
    PrfItem input;
    input.itype = prf_type::kRemote;
    input.url = TriStr(url);
    // A name before :: is looked up among namespaces and types only, so this does not collide with
    // the function subscription() above.
    prfitem::SubscriptionDownload download = &subscription::from_url;
    Result<PrfItem> created = co_await PrfItem::from_create(layer, std::move(input), std::nullopt, std::move(download));
    if (!created.ok()) std::abort();
    if (!(co_await profiles::append_item_locked(layer, *created)).ok()) std::abort();
    if (!(co_await profiles::save_file_locked(layer)).ok()) std::abort();
  });
}

// Bare run and import alternate, so a slow drift of the machine falls on both. The ratio divides
// total by total: 2 s of bare runs and 3 s of imports give 1.5.
void ImportRatio(benchmark::State& state) {
  home();
  network::testing::SubscriptionServer origin;
  origin.route("/sub", network::testing::respond(subscription()));
  const std::string url = origin.url("/sub");
  double import_s = 0;
  double bare_s = 0;
  long import_peak = 0;
  long bare_peak = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const auto t0 = Clock::now();
    bare_get_parse_write(url);
    bare_s += seconds_since(t0);
    bare_peak = std::max(bare_peak, peak_rss_kib());
    // The reset goes to the current resident set, not to zero, so memory the bare run left
    // resident still counts here.
    reset_peak_rss();
    const auto t1 = Clock::now();
    import_profile(url);
    import_s += seconds_since(t1);
    import_peak = std::max(import_peak, peak_rss_kib());
  }
  state.counters["ratio"] = import_s / bare_s;
  state.counters["peak_rss_ratio"] = double(import_peak) / double(bare_peak);
  state.SetBytesProcessed(std::int64_t(state.iterations() * subscription().size()));
}
BENCHMARK(ImportRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

// Two large profiles on the stand-in core run as the sidecar.
struct SwitchBench {
  // The order matters: the profile files are written first, the core is started before its client
  // is handed to the manager and the handle, and the commands are registered before switch_to can
  // dispatch one.
  SwitchBench() {
    home();
    std::ofstream(home().data() / "profiles" / "A.yaml") << offline_subscription();
    std::ofstream(home().data() / "profiles" / "B.yaml") << offline_subscription();
    rt().handle().block_on(manager_testing::turn_template_listeners_off());
    lifecycle = std::make_shared<manager_testing::StandInLifecycle>(home().data() / "tarnwell.yaml", "");
    std::ofstream(home().root / "first.yaml") << "mode: direct\n";
    lifecycle->start(home().root / "first.yaml");
    manager::CoreManager::global().set_lifecycle(lifecycle);
    manager::CoreManager::global().set_mihomo(lifecycle->client());
    handle::Handle::global().set_mihomo(lifecycle->client());
    dispatcher.emplace(rt().handle());
    if (!cmd::register_commands(*dispatcher).ok()) std::abort();
    rt().handle().block_on([]() -> runtime::Task<void> {
      ProfilesLayer layer = co_await Config::profiles();
      auto replace = [](IProfiles& copy) -> runtime::Task<Status> {
        // A is current at the start, so SwitchRatio's first switch, to B, is a real change.
        copy.current = TriStr("A");
        copy.items = std::vector<PrfItem>{profile("A"), profile("B")};
        co_return Status{};
      };
      if (!(co_await layer.modify_committed(std::move(replace))).ok()) std::abort();
    });
  }
  static runtime::Runtime& rt() { return bench_runtime(); }
  // Static, so the capture-free lambda in the constructor can call it. The file name is the uid
  // plus .yaml, matching the files written there.
  static PrfItem profile(std::string uid) {
    PrfItem item;
    item.uid = TriStr(uid);
    item.itype = TriStr("local");
    item.name = TriStr(uid);
    item.file = TriStr(uid + ".yaml");
    return item;
  }
  // Sends the command through the dispatcher and waits for its reply on the resolver, so the
  // caller's time covers the whole command. For A the arguments are {"profiles":{"current":"A"}};
  // uid goes in unescaped, so it must hold no quotes or backslashes.
  void switch_to(const std::string& uid) {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    const std::string args = R"({"profiles":{"current":")" + uid + R"("}})";
    if (!dispatcher->dispatch(ipc_testing::call("patch_profiles_config", args, resolver))) std::abort();
    auto reply = resolver->wait_reply(std::chrono::minutes(10));
    if (!reply || reply->kind != ipc_testing::Delivery::Kind::Resolve ||
        reply->json.find("valid") == std::string::npos) {
      std::fprintf(stderr, "switch to %s: %s\n", uid.c_str(), reply ? reply->json.c_str() : "no reply");
      std::abort();
    }
  }
  void forced_update() {
    rt().handle().block_on([]() -> runtime::Task<void> {
      Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config_with_force(true);
      if (!update.ok() || !update->outcome.is_valid()) std::abort();
    });
  }

  std::shared_ptr<manager_testing::StandInLifecycle> lifecycle;
  std::optional<ipc::Dispatcher> dispatcher;
};

// Sorts its own copy. values must not be empty; five values give the third, and an even number
// gives the upper of the two middle ones.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void SwitchRatio(benchmark::State& state) {
  static SwitchBench bench;
  std::vector<double> switches;
  std::vector<double> updates;
  bool to_b = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bench.switch_to(to_b ? "B" : "A");
    switches.push_back(seconds_since(t0) * 1000);
    // Five iterations go B, A, B, A, B, so each switch is to the other profile, and the update
    // after it runs with the profile just switched to.
    to_b = !to_b;
    const auto t1 = Clock::now();
    bench.forced_update();
    updates.push_back(seconds_since(t1) * 1000);
  }
  state.counters["switch_median_ms"] = median(switches);
  state.counters["update_median_ms"] = median(updates);
  state.counters["ratio"] = median(switches) / median(updates);
}
BENCHMARK(SwitchRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
