// The service client's hot paths against their baselines in the same run:
// a /status request on the cached client against the same request sent bare
// with Beast over a pipe connection to the same stand-in service, and the
// decoding of a 1 MiB runtime-file chunk reply against a bare Boost.JSON
// parse of the same bytes. Each reports both medians and their ratio.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>

#include "platform/linux/local_socket.hpp"
#include "platform/linux/service_table.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/pipe_name.hpp"
#include "platform/pipe_server_connect.hpp"
#include "runtime/runtime.hpp"
#include "service-ipc/endpoints.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/pipe_server_check.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
namespace ipc = tarnwell_service_ipc;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;

double median_us(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double elapsed_us(Clock::time_point since) {
  return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// A private platform root with the stand-in service running in it.
class BenchService {
 public:
  BenchService() {
    char pattern[] = "/tmp/service-ipc-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    setenv("QUENOR_PLATFORM_ROOT", (root_ / "platform").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    unsetenv("QUENOR_SERVICE_REQUEST_LOG");
    unsetenv("QUENOR_SERVICE_FAULTS");
    char* argv[] = {const_cast<char*>(STANDIN_SERVICE), nullptr};
    ::posix_spawn(&pid_, STANDIN_SERVICE, nullptr, nullptr, argv, environ);
    auto path = platform::pipe_path(ipc::kServicePipe).value();
    for (int i = 0; i < 500; ++i) {
      auto attempt = platform::linux_impl::try_connect_local(path);
      if (attempt.fd >= 0) {
        ::close(attempt.fd);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::service_manager::ServiceInfo info;
    info.state = platform::service_manager::State::Running;
    info.pid = static_cast<std::uint32_t>(pid_);
    info.start_name = "LocalSystem";
    (void)platform::linux_impl::set_service_entry(ipc::execution::kServiceName, info);
  }
  ~BenchService() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  ipc::OwnerCredentials credentials() const {
    return {ipc::OwnerIdentity::windows(platform::linux_impl::unix_user_sid(::getuid())), (root_ / "data").string(),
            std::string(64, 'a')};
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

struct Medians {
  double client = -1;
  double beast = -1;
};

// One request on the cached client, then the same request written and read
// with Beast alone on a pipe connection of its own, in turns, so that both
// see the same load on the machine.
runtime::Task<Medians> status_medians(ipc::OwnerCredentials credentials) {
  co_await ipc::client::set_config({std::chrono::seconds(1), 20, std::chrono::milliseconds(500)});
  (void)co_await ipc::client::status(credentials, std::nullopt);  // builds and probes the client
  auto pipe =
      co_await platform::connect_pipe_server(std::string(ipc::kServicePipe), Clock::now() + std::chrono::seconds(1));
  if (!pipe.ok()) co_return Medians{};
  const std::string body =
      ipc::to_body_text(json::to_value(ipc::AuthenticatedRequest<ipc::NoData>{credentials, std::nullopt}));
  boost::beast::flat_buffer buffer;
  std::vector<double> client_samples;
  std::vector<double> beast_samples;
  for (int i = 0; i < kRequests; ++i) {
    auto start = Clock::now();
    auto reply = co_await ipc::client::status(credentials, std::nullopt);
    client_samples.push_back(elapsed_us(start));
    if (!reply.ok() || reply->code != 0) co_return Medians{};

    start = Clock::now();
    http::request<http::string_body> request(http::verb::get, "/status", 11);
    request.set(http::field::host, "localhost");
    request.set(ipc::kProtocolHeader, "2.6");
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    co_await http::async_write(pipe->stream, request, boost::asio::use_awaitable);
    http::response<http::string_body> response;
    co_await http::async_read(pipe->stream, buffer, response, boost::asio::use_awaitable);
    benchmark::DoNotOptimize(response.body().data());
    beast_samples.push_back(elapsed_us(start));
  }
  co_return Medians{median_us(std::move(client_samples)), median_us(std::move(beast_samples))};
}

void BM_StatusOnCachedClientAgainstBareBeast(benchmark::State& state) {
  BenchService service;
  auto rt = runtime::Runtime::build().value();
  Medians medians;
  for (auto _ : state) medians = rt.handle().block_on(status_medians(service.credentials()));
  state.counters["client_median_us"] = medians.client;
  state.counters["beast_median_us"] = medians.beast;
  state.counters["ratio"] = medians.beast > 0 ? medians.client / medians.beast : -1;
}
BENCHMARK(BM_StatusOnCachedClientAgainstBareBeast)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string chunk_reply() {
  std::string bytes(512 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  ipc::RuntimeFileOutcome chunk{ipc::RuntimeFileOutcome::Kind::Chunk, "", bytes.size() * 4, 1700000000000000000ull};
  ipc::management::to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), chunk.hex);
  return ipc::Response<ipc::RuntimeFileOutcome>{0, "ok", std::move(chunk)}.to_json();
}

void BM_DecodeChunkReplyAgainstBoostJsonParse(benchmark::State& state) {
  const std::string body = chunk_reply();
  std::vector<double> decode_samples;
  std::vector<double> parse_samples;
  for (auto _ : state) {
    auto start = Clock::now();
    auto decoded = ipc::Response<ipc::RuntimeFileOutcome>::deserialize(body);
    decode_samples.push_back(elapsed_us(start));
    benchmark::DoNotOptimize(decoded);
    start = Clock::now();
    auto parsed = boost::json::parse(body);
    parse_samples.push_back(elapsed_us(start));
    benchmark::DoNotOptimize(parsed);
  }
  const double decode = median_us(decode_samples);
  const double parse = median_us(parse_samples);
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["decode_median_us"] = decode;
  state.counters["parse_median_us"] = parse;
  state.counters["ratio"] = decode / parse;
}
BENCHMARK(BM_DecodeChunkReplyAgainstBoostJsonParse)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
