// The stdio transport against calls of 100 MiB: time from the first byte
// written to the refusal read back, for an unknown command name and for a
// known command whose argument is larger than any call may be, and for a
// known command of 1 MiB that is read and answered.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "app/stdio_transport.hpp"
#include "ipc/builder.hpp"
#include "ipc/router.hpp"
#include "runtime/runtime.hpp"

namespace {

struct Layer {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::BindingBuilder built = ipc::builder(rt.handle()).value();
  std::shared_ptr<const ipc::Router> router = std::make_shared<const ipc::Router>(built.dispatcher, nullptr);
};

Layer& layer() {
  static Layer* instance = new Layer;  // lives to the end: its runtime serves every benchmark
  return *instance;
}

std::string call_line(std::string_view command, std::size_t argument_bytes) {
  std::string line = R"({"id":7,"cmd":")" + std::string(command) + R"(","args":{"text":")";
  line.append(argument_bytes, 'a');
  line += "\"}}\n";
  return line;
}

// Writes the line into a transport's input and waits for the first line it
// answers.
std::string exchange(const std::string& line) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  shell::StdioTransport transport(in[0], out[1]);
  Layer& parts = layer();
  shell::InvokeHandler handler = [&parts](ipc::Invocation call) { parts.router->invoke(std::move(call)); };
  shell::CommandLookup known = [&parts](std::string_view name) { return parts.router->knows(name); };
  std::jthread serving([&](std::stop_token stop) { transport.serve(handler, known, stop); });
  std::jthread writing([&] {
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(in[1], rest.data(), rest.size());
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  std::string answer;
  char chunk[4096];
  while (answer.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  writing.join();
  serving.request_stop();
  serving.join();
  for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
  return answer.substr(0, answer.find('\n'));
}

void run(benchmark::State& state, std::string_view command, std::size_t bytes, std::string_view expected_start) {
  const std::string line = call_line(command, bytes);
  for (auto _ : state) {
    const std::string answer = exchange(line);
    if (!answer.starts_with(expected_start)) state.SkipWithError(answer.substr(0, 200).c_str());
  }
}

void BM_UnknownCommandOf100MiB(benchmark::State& state) {
  run(state, "no_such_command", 100u << 20, R"({"id":7,"ok":false,"error":"Command no_such_command not found"})");
}
BENCHMARK(BM_UnknownCommandOf100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KnownCommandOf100MiB(benchmark::State& state) {
  run(state, "get_sidecar_failure", 100u << 20, R"({"id":7,"ok":false,"error":"a call is larger than)");
}
BENCHMARK(BM_KnownCommandOf100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KnownCommandOf1MiB(benchmark::State& state) {
  run(state, "get_sidecar_failure", 1u << 20, R"({"id":7,"ok":true)");
}
BENCHMARK(BM_KnownCommandOf1MiB)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
