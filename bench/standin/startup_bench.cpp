// Start-up of the stand-in core: process spawn until GET /version answers on
// the controller socket, for a config of 5,000 proxies against an empty one.
#include <benchmark/benchmark.h>

#include <string>

#include "mihomo_standin/tests/core_process.hpp"

namespace {

using standin_test::CoreProcess;
using standin_test::TempDir;

std::string proxies_config(int count) {
  std::string text = "mixed-port: 0\nproxies:\n";
  std::string members;
  for (int i = 0; i < count; ++i) {
    text += "  - {name: node-" + std::to_string(i) +
            ", type: ss, server: 10.0.0.1, port: 8388, cipher: aes-128-gcm, password: secret, udp: true}\n";
    members += (i ? ", " : "") + std::string("node-") + std::to_string(i);
  }
  if (count > 0) text += "proxy-groups:\n  - {name: Proxy, type: select, proxies: [" + members + "]}\n";
  text += "rules:\n  - MATCH,DIRECT\n";
  return text;
}

void start_to_ready(benchmark::State& state) {
  TempDir home;
  auto config = home.write("config.yaml", proxies_config(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    CoreProcess core(home, config);
    state.SetIterationTime(std::chrono::duration<double>(core.ready_after()).count());
    core.stop();
  }
}

}  // namespace

BENCHMARK(start_to_ready)->Arg(0)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
