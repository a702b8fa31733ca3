// The tray's main-thread work and the text lookup behind its labels.
//
// BM_MenuBuildAndSet: one menu build with 100 groups of 200 nodes each and
// its hand-over to the stand-in tray, as the main thread does it on every
// refresh ("ms" per build and set; target at most 30 ms).
// BM_TranslateVsHashMap: i18n::translate beside a bare hash-map lookup of
// the same keys, both timed in the same iterations ("ratio" translate /
// map; target at most 2) with the heap allocations of the lookups
// ("allocs_per_lookup"; target 0).

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/tray/menu.hpp"
#include "i18n/i18n.hpp"
#include "platform/tray.hpp"

namespace {
// Counts for the whole process and all threads, so only a difference between two readings means
// anything. Relaxed order is enough for a plain tally that guards no other data.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Replaces the global operator, and the default array form comes through here too. A size of 0
// asks for 1 byte, because malloc(0) may return null, which would be taken for a failure here.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized delete have to give it back with
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr std::size_t kGroups = 100;
constexpr std::size_t kNodesPerGroup = 200;

// Owns the data for the menu inputs. Settings and profiles are passed by address, so the fixture
// has to outlive each build.
struct MenuFixture {
  IKestrin settings;
  IProfiles profiles;
  tray::GroupOrder order;
  mihomo::Proxies proxies;
};

// Fills one map with 100 * 200 nodes and 100 groups, 20,100 entries. The group's name is part of
// the node's, as in "Group 007 node 012", so no two nodes share a key.
MenuFixture make_menu_fixture() {
  MenuFixture f;
  for (std::size_t g = 0; g < kGroups; ++g) {
    const std::string group = fmt::format("Group {:03}", g);
    mihomo::Proxy entry;
    // Engages the optional list, which must exist before the push_back below. Plain nodes leave
    // theirs unset.
    entry.all.emplace();
    for (std::size_t n = 0; n < kNodesPerGroup; ++n) {
      const std::string node = fmt::format("{} node {:03}", group, n);
      mihomo::Proxy proxy;
      proxy.history.push_back({"t", static_cast<std::uint16_t>(10 + n)});
      f.proxies.proxies[node] = std::move(proxy);
      entry.all->push_back(node);
    }
    // Has to come before entry is moved into the map; front() relies on kNodesPerGroup not being
    // 0.
    entry.now = entry.all->front();
    f.proxies.proxies[group] = std::move(entry);
    f.order[group] = g;
  }
  return f;
}

void BM_MenuBuildAndSet(benchmark::State& state) {
  const MenuFixture fixture = make_menu_fixture();
  auto host = platform::make_tray_model_host();
  platform::TrayOptions options;
  options.id = std::string(tray::kTrayId);
  auto created = host->create(std::move(options));
  if (!created.ok()) {
    state.SkipWithError("no stand-in tray");
    return;
  }
  std::shared_ptr<platform::Tray> shown = *created;
  double total = 0;
  std::size_t items = 0;
  for (auto _ : state) {
    tray::MenuInputs in{{"rule", false, false, false, true},
                        &fixture.settings,
                        &fixture.profiles,
                        fixture.order,
                        fixture.proxies,
                        false};
    const auto t0 = Clock::now();
    tray::BuiltMenu built = tray::create_tray_menu(in);
    items = built.nodes.size();
    Status set = shown->set_menu(std::move(built.menu));
    // Read before built goes out of scope, so freeing what is left of it is not in "ms", though
    // the library's own time includes it.
    total += seconds(Clock::now() - t0);
    benchmark::DoNotOptimize(set);
  }
  state.counters["ms"] = 1000 * total / static_cast<double>(state.iterations());
  state.counters["node_items"] = static_cast<double>(items);
}
BENCHMARK(BM_MenuBuildAndSet)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::array<std::string_view, 12> kKeys = {
    "tray.dashboard",  "tray.ruleMode",
    "tray.globalMode", "tray.directMode",
    "tray.profiles",   "tray.systemProxy",
    "tray.tunMode",    "tray.exit",
    "tray.restartApp", "tray.closeAllConnections",
    "tray.more",       "notifications.appQuit.title",
};

void BM_TranslateVsHashMap(benchmark::State& state) {
  i18n::set_locale("en");
  std::unordered_map<std::string_view, std::string_view> map;
  // Holds views of the translated texts, which must stay valid through the loop. Filling it here
  // keeps its allocations out of the count and ensures that the find below meets no missing key.
  for (std::string_view key : kKeys) map.emplace(key, i18n::translate(key));
  constexpr int kRounds = 1000;
  double translate_s = 0, map_s = 0;
  std::uint64_t lookup_allocations = 0;
  std::size_t length = 0;
  for (auto _ : state) {
    // The counter is read outside the t0 to t1 span and again before the map's turn, so it covers
    // the translate lookups alone and doesn't add to their time.
    const std::uint64_t before = allocations.load();
    const auto t0 = Clock::now();
    // Summing the lengths, with DoNotOptimize on the sum, keeps the compiler from dropping lookups
    // whose results are otherwise unused.
    for (int r = 0; r < kRounds; ++r)
      for (std::string_view key : kKeys) length += i18n::translate(key).size();
    const auto t1 = Clock::now();
    lookup_allocations += allocations.load() - before;
    for (int r = 0; r < kRounds; ++r)
      for (std::string_view key : kKeys) length += map.find(key)->second.size();
    const auto t2 = Clock::now();
    translate_s += seconds(t1 - t0);
    map_s += seconds(t2 - t1);
    benchmark::DoNotOptimize(length);
  }
  // Each side does 1000 * 12 = 12,000 lookups per iteration. Over 10 iterations that is 120,000,
  // so 120,000 allocations would give an allocs_per_lookup of 1.
  const double lookups = static_cast<double>(state.iterations()) * kRounds * kKeys.size();
  state.counters["translate_ns"] = 1e9 * translate_s / lookups;
  state.counters["map_ns"] = 1e9 * map_s / lookups;
  state.counters["ratio"] = translate_s / map_s;
  state.counters["allocs_per_lookup"] = static_cast<double>(lookup_allocations) / lookups;
}
BENCHMARK(BM_TranslateVsHashMap);

}  // namespace
