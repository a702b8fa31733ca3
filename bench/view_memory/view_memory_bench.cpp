// The headless client's resident memory around the proxy view, on the
// generated large subscription (3,000 proxies / 50,000 rules) and its 10x
// form: idle (the baseline, read in the same run once start-up has settled),
// after 15 `get_proxy_view` calls, or 15 reads of the core's rule list,
// through the test carrier's page (at the
// last answer, while the client still frees that call's records on a
// blocking thread, and 1 s later), and 10 s after the last one. The client
// should hold no more than its idle memory plus twice one answer's size 1 s
// after the calls, and come back to within 10% of idle. Counters in MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "app/tests/carrier_page.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/large_client_home.hpp"
#include "bench/memory_fixture/process_tree.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
constexpr int kCalls = 15;

// The answer line of one call on the page; calls go one after the other.
std::string call(beast::websocket::stream<asio::ip::tcp::socket>& page, int id, std::string_view command) {
  page.write(asio::buffer(fmt::format(R"({{"id":{},"cmd":"{}","args":{{}}}})", id, command)));
  const std::string prefix = fmt::format(R"({{"id":{},)", id);
  for (;;) {
    beast::flat_buffer message;
    page.read(message);
    std::string text = beast::buffers_to_string(message.data());
    if (text.starts_with(prefix)) return text;
  }
}

void answer_memory(benchmark::State& state, std::string_view command) {
  const auto proxies = static_cast<std::size_t>(state.range(0));
  const std::string profile = bench_memory::local_profile(proxies);
  for (auto _ : state) {
    app_testing::ClientHome client;
    bench_memory::seed(client, profile);
    const int pid = client.start({}, {{"QUENOR_TEST_CARRIER", "1"}});
    if (!client.wait_for_log(std::string(kReadyLine), 1, 300s) ||
        !client.wait_for_file(client.home() / "test-carrier.json")) {
      client.terminate(pid);
      state.SkipWithError("the client did not come up");
      return;
    }
    // Start-up's last steps give memory back a little after the core is up.
    std::this_thread::sleep_for(10s);
    const double idle = bench_memory::memory_mib(pid, bench_memory::Measure::Rss);

    asio::io_context io;
    auto page = app_testing::open_carrier_page(io, client.home() / "test-carrier.json");
    page.read_message_max(0);
    std::size_t answer_bytes = 0;
    double peak = 0;
    bool all_ok = true;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= kCalls; ++i) {
      const std::string answer = call(page, i, command);
      all_ok = all_ok && answer.find(R"("ok":true)") != std::string::npos;
      answer_bytes = answer.size();
      peak = std::max(peak, bench_memory::memory_mib(pid, bench_memory::Measure::Rss));
    }
    const double calls_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double at_last_answer = bench_memory::memory_mib(pid, bench_memory::Measure::Rss);
    std::this_thread::sleep_for(1s);
    const double after_calls = bench_memory::memory_mib(pid, bench_memory::Measure::Rss);
    std::this_thread::sleep_for(9s);
    const double settled = bench_memory::memory_mib(pid, bench_memory::Measure::Rss);
    client.terminate(pid);

    const double answer = static_cast<double>(answer_bytes) / (1024.0 * 1024.0);
    const double limit = idle + 2 * answer;
    state.SetIterationTime(calls_seconds);
    state.counters["idle_mib"] = idle;
    state.counters["answer_mib"] = answer;
    state.counters["limit_mib"] = limit;
    state.counters["peak_mib"] = peak;
    state.counters["at_last_answer_mib"] = at_last_answer;
    state.counters["after_calls_mib"] = after_calls;
    state.counters["after_10s_mib"] = settled;
    state.counters["after_calls_over_limit"] = after_calls / limit;
    state.counters["after_10s_over_idle"] = settled / idle;
    if (!all_ok) {
      state.SkipWithError(fmt::format("a {} call failed", command).c_str());
    } else if (after_calls > limit || settled > 1.1 * idle) {
      state.SkipWithError(
          fmt::format("kept {:.1f} MiB after the calls (limit {:.1f}), {:.1f} MiB 10 s later (idle {:.1f})",
                      after_calls, limit, settled, idle)
              .c_str());
    }
  }
}
void BM_ProxyViewMemory(benchmark::State& state) { answer_memory(state, "get_proxy_view"); }
void BM_RuleListMemory(benchmark::State& state) { answer_memory(state, "plugin:mihomo|get_rules"); }
BENCHMARK(BM_ProxyViewMemory)->Arg(3000)->Arg(30000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RuleListMemory)->Arg(3000)->Arg(30000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
