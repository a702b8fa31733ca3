// The stand-in core on the large subscription (3,000 proxies, 50,000 rules):
// a reload of the file, a connection that falls through every rule to MATCH
// and the /proxies answer, each reported as "ratio" against the stand-in's
// own parse of the same file in this run. A real core does each of them in
// about the time it takes to read the file; so must the stand-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "mihomo_standin/config.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "mihomo_standin/tests/local_servers.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using standin_test::CoreProcess;
using standin_test::Exit;
using standin_test::LocalHttpServer;
using standin_test::TempDir;
using Seconds = std::chrono::duration<double>;

// Keeps the line's own newline, since that is searched for but not replaced. The newline also
// stops a needle from matching a longer value that only starts the same. A match may begin inside
// a line, so it is the differing numbers 7890, 7891 and 7897 that keep port, socks-port and
// mixed-port apart. A line that isn't found leaves the text as it was.
void replace_line(std::string& text, const std::string& line, const std::string& with) {
  auto at = text.find(line + "\n");
  if (at != std::string::npos) text.replace(at, line.size(), with);
}

// The generated subscription on ports of its own, its controller on the
// socket only and its rule sets in local files, so nothing leaves the machine.
struct LargeProfile {
  TempDir home;
  LocalHttpServer origin;
  unsigned short mixed = standin_test::free_port();
  std::string text = yaml::testing::generate_subscription();
  std::filesystem::path config;
  // Empty until the constructor has written the files it starts from. Being declared after home
  // and origin, it is destroyed before them, so the process never outlasts its directory object.
  std::optional<CoreProcess> core;
  double parse_seconds = 0;

  LargeProfile() {
    replace_line(text, "port: 7890", "port: 0");
    replace_line(text, "socks-port: 7891", "socks-port: 0");
    // The one port that stays in use: BM_ConnectionToMatch gives the same number to curl as its
    // proxy.
    replace_line(text, "mixed-port: 7897", "mixed-port: " + std::to_string(mixed));
    replace_line(text, "external-controller: 127.0.0.1:9097", "external-controller: ''");
    // The rule set files go in before the parse and the start below, since both are given this
    // home.
    for (const char* set : {"reject", "direct", "proxy", "gfw", "applications"}) {
      home.write(std::string("ruleset/") + set + ".yaml",
                 "payload:\n  - '+.ads.example.net'\n  - tracker.example.org\n");
    }
    home.write("ruleset/telegramcidr.yaml", "payload:\n  - 91.108.4.0/22\n");
    config = home.write("config.yaml", text);
    // The baseline is taken before the core is started, so the two don't compete for the
    // processor.
    parse_seconds = fastest_parse();
    core.emplace(home, config);
  }

  // Takes the fastest of three runs, as other work on the machine can only slow a parse down. 1e9
  // merely has to exceed a real time. A failed parse gives -1, which report would show as a
  // parse_ms of -1000 and a negative ratio.
  double fastest_parse() const {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto parsed = standin::parse_config(text, home.path());
      best = std::min(best, Seconds(std::chrono::steady_clock::now() - start).count());
      if (!parsed.ok()) return -1;
    }
    return best;
  }

  // A destination no rule names: localhost, on a port no DST-PORT rule holds.
  std::string unmatched_url() const { return "http://localhost:" + std::to_string(origin.port()) + "/"; }
};

// Built on the first call by whichever benchmark runs first, then shared by the rest, so the
// generated file, the baseline and the core process are the same for all of them.
LargeProfile& profile() {
  static LargeProfile instance;
  return instance;
}

// Compares the mean of the iterations with the baseline: a total of 2 s over 5 iterations is 0.4 s
// each, and with a parse of 0.2 s the ratio is 2.
void report(benchmark::State& state, double total, LargeProfile& p) {
  const double each = total / static_cast<double>(state.iterations());
  state.counters["parse_ms"] = p.parse_seconds * 1000;
  state.counters["ratio"] = each / p.parse_seconds;
}

// Sets a mean against the fastest of three for the same work, so its ratio shows how far parse
// times spread in this run, which helps in reading the other ratios.
void BM_Parse(benchmark::State& state) {
  LargeProfile& p = profile();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto parsed = standin::parse_config(p.text, p.home.path());
    const double took = Seconds(std::chrono::steady_clock::now() - start).count();
    if (!parsed.ok()) state.SkipWithError(parsed.error().message().c_str());
    state.SetIterationTime(took);
    total += took;
  }
  report(state, total, p);
}

void BM_Reload(benchmark::State& state) {
  LargeProfile& p = profile();
  // Names the file the core was started from, so each reload handles the same text that the
  // baseline parsed.
  const std::string body = "{\"path\":\"" + p.config.string() + "\"}";
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto reply = standin_test::http(p.core->socket(), "PUT", "/configs?force=true", body);
    const double took = Seconds(std::chrono::steady_clock::now() - start).count();
    if (reply.status != 204) state.SkipWithError(reply.body.c_str());
    state.SetIterationTime(took);
    total += took;
  }
  report(state, total, p);
}

void BM_ConnectionToMatch(benchmark::State& state) {
  LargeProfile& p = profile();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(p.mixed);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Each iteration spawns a new curl, so its start-up is part of the time. The limit of 60
    // seconds turns a hang into a failed output check.
    Exit curl = standin_test::run_to_exit("/usr/bin/curl", {"-s", "--max-time", "60", "-x", proxy, p.unmatched_url()});
    const double took = Seconds(std::chrono::steady_clock::now() - start).count();
    if (curl.output != "hello from origin") state.SkipWithError("the origin was not reached through the mixed port");
    state.SetIterationTime(took);
    total += took;
  }
  // Reaching the origin doesn't tell which rule was used, and an early match would make the time
  // look better than it is. The core's log settles it, once for all iterations.
  if (p.core->output().find(" match Match using ") == std::string::npos) {
    const std::string& output = p.core->output();
    // Picks the last logged connection for the error text. If its line has no newline yet, the
    // length is still larger than what is left, and substr stops at the end.
    std::size_t line = output.rfind("[TCP]");
    std::string seen =
        line == std::string::npos ? "no connection logged" : output.substr(line, output.find('\n', line) - line);
    state.SkipWithError(("the connection did not fall through to MATCH: " + seen).c_str());
  }
  report(state, total, p);
}

void BM_Proxies(benchmark::State& state) {
  LargeProfile& p = profile();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto reply = standin_test::http(p.core->socket(), "GET", "/proxies");
    const double took = Seconds(std::chrono::steady_clock::now() - start).count();
    if (reply.status != 200) state.SkipWithError(reply.body.c_str());
    state.SetIterationTime(took);
    total += took;
  }
  report(state, total, p);
}

}  // namespace

// With manual time only the span passed to SetIterationTime counts, which leaves out building the
// profile and checking the replies. The fixed count keeps the library from choosing its own.
BENCHMARK(BM_Parse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConnectionToMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Proxies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
