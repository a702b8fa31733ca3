// The runtime queries against a bare conversion of the same configuration,
// and the delay probe against a bare connect and handshake, each pair in
// one run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "cmd/registration.hpp"
#include "config/config.hpp"
#include "feat/clash/delay_probe.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "json/writer.hpp"
#include "record/value_convert.hpp"
#include "runtime/runtime.hpp"
#include "utils/network/builtin_roots.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Measures two parts of the program against direct equivalents and reports the quotients as
// counters. One benchmark puts a generated configuration into the runtime layer and times commands
// sent through the dispatcher; the other times a delay probe to a local TLS server. Neighbouring
// spans share a timestamp, so the order of statements decides which side a cost lands on. A
// rejected command or a failed probe aborts the process, so an early error can't pass for a fast
// result.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A data home of its own, so the holder never reads the user's files.
void use_temporary_home() {
  // The static makes one folder per process; later calls only set the same values again.
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-bench-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    return std::filesystem::path(made);
  }();
  // Each variable gets a path named after itself, such as root/XDG_DATA_HOME. The paths are only
  // set here, not created.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    ::setenv(name, (root / name).c_str(), 1);
  }
  ::setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
}

void BM_RuntimeQueryRatios(benchmark::State& state) {
  use_temporary_home();
  runtime::Runtime rt = runtime::Runtime::build().value();
  const yaml::Mapping config = yaml::parse(yaml::testing::generate_subscription()).value().as_mapping();
  // The lambda borrows config by reference, which holds because block_on returns only after the
  // task has finished.
  rt.handle().block_on([&config]() -> runtime::Task<void> {
    Draft<IRuntime> layer = co_await Config::runtime();
    layer.edit_draft([&](IRuntime& record) { record.config = config; });
    layer.apply();
  });
  ipc::Dispatcher dispatcher(rt.handle());
  // Registration has to come before the first dispatch, or the names asked for below would be
  // unknown.
  if (!cmd::register_commands(dispatcher).ok()) std::abort();
  // Sends one command and blocks until its reply, so the measured time covers the whole round
  // trip. No reply within 60 seconds, or a rejection, aborts.
  auto ask = [&dispatcher](const char* command) {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    dispatcher.dispatch(ipc_testing::call(command, "{}", resolver));
    auto reply = resolver->wait_reply(std::chrono::seconds(60));
    if (!reply || reply->kind != ipc_testing::Delivery::Kind::Resolve) std::abort();
    benchmark::DoNotOptimize(reply->json);
  };
  double json_s = 0, bare_json_s = 0, yaml_s = 0, bare_yaml_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ask("get_runtime_config");
    // Ends the command's span and starts the bare conversion's, so nothing may be added between
    // the two without being charged to one of them.
    const auto t1 = Clock::now();
    std::string json = json::to_text(record::json_from_yaml(yaml::YamlValue(config)).value());
    const auto t2 = Clock::now();
    ask("get_runtime_yaml");
    const auto t3 = Clock::now();
    std::string text = yaml::emit(yaml::YamlValue(config)).value();
    const auto t4 = Clock::now();
    // Both results are kept alive until after the last timestamp, so neither this nor freeing them
    // is timed.
    benchmark::DoNotOptimize(json);
    benchmark::DoNotOptimize(text);
    json_s += seconds(t1 - t0);
    bare_json_s += seconds(t2 - t1);
    yaml_s += seconds(t3 - t2);
    bare_yaml_s += seconds(t4 - t3);
  }
  const auto n = static_cast<double>(state.iterations());
  // Sums are in seconds: 0.5 s over 10 iterations gives 50 ms.
  state.counters["config_ms"] = 1000 * json_s / n;
  // A quotient of sums, so the iteration count cancels out and slow rounds weigh more than in a
  // mean of ratios.
  state.counters["config_ratio"] = json_s / bare_json_s;
  state.counters["yaml_ms"] = 1000 * yaml_s / n;
  state.counters["yaml_ratio"] = yaml_s / bare_yaml_s;
  rt.shutdown();
}

void BM_DelayProbeRatio(benchmark::State& state) {
  static network::testing::TestAuthority authority;
  // The server's certificate comes from the test authority and not from a public one, so its root
  // goes in before the first probe.
  network::replace_builtin_roots(authority.ca_pem());
  network::testing::SubscriptionServer server(network::testing::ServerTls::Modern, &authority);
  runtime::Runtime rt = runtime::Runtime::build().value();
  const std::uint16_t port = server.port();
  const std::string url = server.url("/");
  boost::asio::io_context io;
  boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
  // The bare side accepts the certificate unchecked, so its time holds no chain verification.
  tls.set_verify_mode(boost::asio::ssl::verify_none);
  const boost::asio::ip::tcp::endpoint target(boost::asio::ip::make_address("127.0.0.1"), port);
  double probe_s = 0, bare_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto delay = rt.handle().block_on(clash::delay_probe(true, std::nullopt, "127.0.0.1", port, url));
    const auto t1 = Clock::now();
    if (!delay.ok()) std::abort();
    // An SSL stream can't be used again after its connection ends, so each round builds a new one,
    // and that cost falls in the bare time.
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, tls);
    stream.next_layer().connect(target);
    stream.handshake(boost::asio::ssl::stream_base::client);
    const auto t2 = Clock::now();
    boost::system::error_code ignored;
    // Closing comes after the last timestamp, so teardown is not timed, and a close error has no
    // effect on the result.
    stream.next_layer().close(ignored);
    probe_s += seconds(t1 - t0);
    bare_s += seconds(t2 - t1);
  }
  state.counters["probe_ms"] = 1000 * probe_s / static_cast<double>(state.iterations());
  state.counters["bare_ms"] = 1000 * bare_s / static_cast<double>(state.iterations());
  state.counters["ratio"] = probe_s / bare_s;
  rt.shutdown();
}

BENCHMARK(BM_RuntimeQueryRatios)->Unit(benchmark::kMillisecond)->Iterations(10);
// The ratio rests on sums over 200 rounds, so a single slow handshake moves it little.
BENCHMARK(BM_DelayProbeRatio)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
