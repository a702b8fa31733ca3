// Memory over time: the client on the stand-in core with the generated
// profile of 3,000 proxies (or QUENOR_SOAK_PROXIES), its window open on the
// proxies page (on a display of the benchmark's own; the page asks for the
// proxy view every 15 s as the front end does), one page on the test
// carrier holding the traffic, memory, connections and log streams open, a
// delay test of every node each minute (every group, against an origin on
// loopback) and 100 connections a minute through the mixed port; every
// address the profile names points at that origin. The resident memory of
// the client and of its webview processes, and the client's open
// descriptors and threads, are sampled once a minute, before that minute's
// delay tests; the run passes when the last sample's memory, the client's
// and the webview's each, is at most 1.05 times the reference minute's
// (minute 5, or the middle minute of a run shorter than 10 minutes) and
// neither descriptors nor threads grew past it.
//
// QUENOR_SOAK_MINUTES sets the length (default 30), QUENOR_SOAK_PROXIES the
// profile's size (default 3,000; 30,000 for the large one);
// QUENOR_SOAK_CURVE names a file that gets the samples as CSV;
// QUENOR_SOAK_HEADLESS=1 runs the client without its window, as does a
// machine without Xvfb. bench/soak/run builds and starts it.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/tests/carrier_page.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/large_client_home.hpp"
#include "yaml/reader.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
constexpr int kConnectionsPerMinute = 100;

int minutes_to_run() {
  const char* text = std::getenv("QUENOR_SOAK_MINUTES");
  int minutes = text != nullptr ? std::atoi(text) : 30;
  return minutes > 0 ? minutes : 30;
}

std::size_t proxies_in_profile() {
  const char* text = std::getenv("QUENOR_SOAK_PROXIES");
  long proxies = text != nullptr ? std::atol(text) : 3000;
  return proxies > 0 ? static_cast<std::size_t>(proxies) : 3000;
}

// The minute whose sample the last one is held against.
int reference_minute(int minutes) { return minutes >= 10 ? 5 : minutes / 2; }

// An origin on 127.0.0.1: 204 to every request, then close. The delay tests
// and the mixed-port connections both end here.
class Origin {
 public:
  Origin() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Origin() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::uint64_t answered() const { return answered_; }

 private:
  struct Exchange {
    explicit Exchange(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    asio::streambuf request;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      serve(std::make_shared<Exchange>(std::move(socket)));
      accept();
    });
  }

  void serve(std::shared_ptr<Exchange> exchange) {
    asio::async_read_until(exchange->socket, exchange->request, "\r\n\r\n",
                           [this, exchange](boost::system::error_code error, std::size_t) {
                             if (error) return;
                             static const std::string kReply =
                                 "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                             asio::async_write(exchange->socket, asio::buffer(kReply),
                                               [this, exchange](boost::system::error_code written, std::size_t) {
                                                 if (!written) ++answered_;
                                                 boost::system::error_code ignored;
                                                 exchange->socket.shutdown(tcp::socket::shutdown_both, ignored);
                                               });
                           });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<std::uint64_t> answered_ = 0;
  std::thread thread_;
};

// One page on the test carrier's socket, as the front end holds it: calls
// answered by id, channel messages counted and dropped, events ignored. The
// socket is read all the time on its own thread.
class Page {
 public:
  explicit Page(const std::filesystem::path& entry_file) : socket_(app_testing::open_carrier_page(io_, entry_file)) {
    read();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Page() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      socket_.next_layer().close(ignored);
    });
    thread_.join();
  }

  // The call's answer line; empty when none came within `limit`.
  std::string call(const std::string& command, const std::string& args_json, std::chrono::seconds limit = 120s) {
    const int id = next_id_++;
    std::future<std::string> answer;
    {
      std::lock_guard guard(lock_);
      answer = waiting_[id].get_future();
    }
    std::string message = fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, command, args_json);
    asio::post(io_, [this, message = std::move(message)]() mutable {
      outbox_.push_back(std::move(message));
      if (outbox_.size() == 1) write_next();
    });
    if (answer.wait_for(limit) != std::future_status::ready) return {};
    return answer.get();
  }

  std::uint64_t channel_messages() const { return channel_messages_; }

 private:
  void read() {
    socket_.async_read(inbox_, [this](boost::system::error_code error, std::size_t) {
      if (error) return;
      std::string text = beast::buffers_to_string(inbox_.data());
      inbox_.consume(inbox_.size());
      dispatch(text);
      read();
    });
  }

  void dispatch(const std::string& text) {
    boost::system::error_code error;
    boost::json::value message = boost::json::parse(text, error);
    if (error || !message.is_object()) return;
    const boost::json::object& object = message.as_object();
    if (object.contains("channel")) {
      ++channel_messages_;
      return;
    }
    const boost::json::value* id = object.if_contains("id");
    if (id == nullptr || !id->is_int64()) return;
    std::lock_guard guard(lock_);
    auto found = waiting_.find(static_cast<int>(id->as_int64()));
    if (found == waiting_.end()) return;
    found->second.set_value(text);
    waiting_.erase(found);
  }

  void write_next() {
    socket_.async_write(asio::buffer(outbox_.front()), [this](boost::system::error_code error, std::size_t) {
      if (error) return;
      outbox_.pop_front();
      if (!outbox_.empty()) write_next();
    });
  }

  asio::io_context io_;
  websocket::stream<tcp::socket> socket_;
  beast::flat_buffer inbox_;
  std::deque<std::string> outbox_;  // touched on the page's thread only
  std::mutex lock_;
  std::map<int, std::promise<std::string>> waiting_;
  std::atomic<int> next_id_ = 1;
  std::atomic<std::uint64_t> channel_messages_ = 0;
  std::thread thread_;
};

// One HTTP request through the mixed port to the origin, read to its end.
bool proxied_request(std::uint16_t mixed, std::uint16_t origin) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(mixed);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = fmt::format(
        "GET http://127.0.0.1:{0}/soak HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nConnection: close\r\n\r\n", origin);
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[4096];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
    }
    ok = reply.starts_with("HTTP/1.1 204");
  }
  ::close(fd);
  return ok;
}

// Spreads kConnectionsPerMinute requests evenly over every minute until
// stopped.
class ConnectionLoad {
 public:
  ConnectionLoad(std::uint16_t mixed, std::uint16_t origin)
      : thread_([this, mixed, origin] {
          std::unique_lock guard(lock_);
          while (!stop_) {
            guard.unlock();
            if (proxied_request(mixed, origin)) {
              ++succeeded_;
            } else {
              ++failed_;
            }
            guard.lock();
            wake_.wait_for(guard, 60000ms / kConnectionsPerMinute, [this] { return stop_; });
          }
        }) {}
  ~ConnectionLoad() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::uint64_t succeeded() const { return succeeded_; }
  std::uint64_t failed() const { return failed_; }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<std::uint64_t> succeeded_ = 0;
  std::atomic<std::uint64_t> failed_ = 0;
  std::thread thread_;
};

struct Sample {
  int minute = 0;
  long rss_kib = 0;
  long descriptors = 0;
  long threads = 0;
  long core_rss_kib = 0;
  long webview_rss_kib = 0;
};

long status_field(int pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}

long descriptors_of(int pid) {
  long count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// The client's webview processes: its children that run WebKit's programs.
long webview_rss_kib(int pid) {
  long kib = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const int child = std::atoi(it->path().filename().c_str());
    if (child <= 0 || status_field(child, "PPid") != pid) continue;
    if (app_testing::read_text(it->path() / "cmdline").find("WebKit") == std::string::npos) continue;
    kib += status_field(child, "VmRSS");
  }
  return kib;
}

Sample sample(const app_testing::ClientHome& client, int pid, int minute) {
  Sample s{minute, status_field(pid, "VmRSS"), descriptors_of(pid), status_field(pid, "Threads"), 0, 0};
  for (int core : client.processes_of_home()) {
    if (core != pid) s.core_rss_kib += status_field(core, "VmRSS");
  }
  s.webview_rss_kib = webview_rss_kib(pid);
  return s;
}

bool windowed() {
  const char* headless = std::getenv("QUENOR_SOAK_HEADLESS");
  if (headless != nullptr && std::string_view(headless) == "1") return false;
  return app_testing::GtkDisplay::open_for_process();
}

// The generated profile with every address it names on loopback: the
// groups' health checks, which the core runs by itself, and the rule
// providers' downloads go to the origin instead of hosts outside.
std::string loopback_profile(std::uint16_t origin) {
  return bench_memory::local_profile(proxies_in_profile(), fmt::format("http://127.0.0.1:{}/", origin));
}

// The groups that hold nodes; every node of the profile is in one of them.
std::vector<std::string> node_groups(const std::string& profile) {
  std::vector<std::string> names;
  auto parsed = yaml::parse(profile);
  if (!parsed.ok()) return names;
  const yaml::YamlValue* proxies = parsed->get("proxies");
  const yaml::YamlValue* groups = parsed->get("proxy-groups");
  if (proxies == nullptr || !proxies->is_sequence() || groups == nullptr || !groups->is_sequence()) return names;
  std::set<std::string, std::less<>> nodes;
  for (const yaml::YamlValue& proxy : proxies->as_sequence()) {
    const yaml::YamlValue* name = proxy.get("name");
    if (name != nullptr && name->is_string()) nodes.emplace(name->as_str());
  }
  for (const yaml::YamlValue& group : groups->as_sequence()) {
    const yaml::YamlValue* name = group.get("name");
    const yaml::YamlValue* members = group.get("proxies");
    if (name == nullptr || !name->is_string() || members == nullptr || !members->is_sequence()) continue;
    for (const yaml::YamlValue& member : members->as_sequence()) {
      if (member.is_string() && nodes.contains(member.as_str())) {
        names.emplace_back(name->as_str());
        break;
      }
    }
  }
  return names;
}

// Delay tests of every node, a group at a time. The first refusal of the
// round is kept in `failure`.
int delay_test_all(Page& page, const std::vector<std::string>& groups, std::uint16_t origin, std::string& failure) {
  int answered = 0;
  failure.clear();
  const std::string url = fmt::format("http://127.0.0.1:{}/generate_204", origin);
  for (const std::string& group : groups) {
    boost::json::object args{{"groupName", group}, {"testUrl", url}, {"timeout", 5000}, {"keepFixed", false}};
    std::string answer = page.call("plugin:mihomo|delay_group", boost::json::serialize(args));
    if (answer.find(R"("ok":true)") != std::string::npos) {
      ++answered;
    } else if (failure.empty()) {
      failure = group + ": " + (answer.empty() ? std::string("no answer") : answer.substr(0, 300));
    }
  }
  return answered;
}

bool open_streams(Page& page) {
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"ws_traffic", R"({"onMessage":"__CHANNEL__:1"})"},
      {"ws_memory", R"({"onMessage":"__CHANNEL__:2"})"},
      {"ws_connections", R"({"onMessage":"__CHANNEL__:3"})"},
      {"ws_logs", R"({"level":"info","onMessage":"__CHANNEL__:4"})"},
  };
  for (const auto& [name, args] : streams) {
    if (page.call("plugin:mihomo|" + name, args, 20s).find(R"("ok":true)") == std::string::npos) return false;
  }
  return true;
}

void report(const Sample& s, int delay_groups, int groups, std::uint64_t connections, std::uint64_t failed,
            std::uint64_t messages, std::ofstream& curve) {
  fmt::print(stderr,
             "minute {:>3}: client {:7.1f} MiB, {} descriptors, {} threads; webview {:7.1f} MiB; core {:7.1f} MiB; "
             "delay tests {}/{} groups; connections {} ok, {} failed; stream messages {}\n",
             s.minute, static_cast<double>(s.rss_kib) / 1024.0, s.descriptors, s.threads,
             static_cast<double>(s.webview_rss_kib) / 1024.0, static_cast<double>(s.core_rss_kib) / 1024.0,
             delay_groups, groups, connections, failed, messages);
  if (curve) {
    curve << s.minute << ',' << s.rss_kib << ',' << s.descriptors << ',' << s.threads << ',' << s.core_rss_kib << ','
          << s.webview_rss_kib << '\n';
    curve.flush();
  }
}

void BM_Soak(benchmark::State& state) {
  const int minutes = minutes_to_run();
  std::ofstream curve;
  if (const char* path = std::getenv("QUENOR_SOAK_CURVE")) {
    curve.open(path);
    curve << "minute,client_rss_kib,descriptors,threads,core_rss_kib,webview_rss_kib\n";
  }
  for (auto _ : state) {
    Origin origin;
    const std::string profile = loopback_profile(origin.port());
    const std::vector<std::string> groups = node_groups(profile);
    app_testing::ClientHome client;
    const std::uint16_t mixed = app_testing::free_port();
    bench_memory::seed(client, profile, "start_page: /proxies\n", mixed);
    std::map<std::string, std::string> env{{"QUENOR_TEST_CARRIER", "1"}};
    const bool window = windowed();
    if (window) env["DISPLAY"] = app_testing::GtkDisplay::display_name();
    const int pid = client.start({}, env);
    if (!client.wait_for_log(std::string(kReadyLine), 1, 180s) ||
        !client.wait_for_file(client.home() / "test-carrier.json")) {
      client.terminate(pid);
      state.SkipWithError("the client did not come up");
      return;
    }
    std::vector<Sample> samples;
    {
      Page page(client.home() / "test-carrier.json");
      if (!open_streams(page)) {
        client.terminate(pid);
        state.SkipWithError("a core stream did not open");
        return;
      }
      ConnectionLoad load(mixed, origin.port());
      const auto start = std::chrono::steady_clock::now();
      for (int minute = 0;; ++minute) {
        std::this_thread::sleep_until(start + std::chrono::minutes(minute));
        samples.push_back(sample(client, pid, minute));
        if (minute == minutes) {
          report(samples.back(), 0, 0, load.succeeded(), load.failed(), page.channel_messages(), curve);
          break;
        }
        std::string failure;
        const int tested = delay_test_all(page, groups, origin.port(), failure);
        report(samples.back(), tested, static_cast<int>(groups.size()), load.succeeded(), load.failed(),
               page.channel_messages(), curve);
        if (!failure.empty()) fmt::print(stderr, "  first refused delay test: {}\n", failure);
      }
      state.counters["connections_failed"] = static_cast<double>(load.failed());
    }
    client.terminate(pid);
    state.SetIterationTime(static_cast<double>(minutes) * 60.0);

    const Sample& reference = samples[static_cast<std::size_t>(reference_minute(minutes))];
    const Sample& last = samples.back();
    const double growth = static_cast<double>(last.rss_kib) / static_cast<double>(reference.rss_kib);
    const double webview_growth = reference.webview_rss_kib > 0 ? static_cast<double>(last.webview_rss_kib) /
                                                                      static_cast<double>(reference.webview_rss_kib)
                                                                : 1.0;
    state.counters["windowed"] = window ? 1 : 0;
    state.counters["webview_reference_mib"] = static_cast<double>(reference.webview_rss_kib) / 1024.0;
    state.counters["webview_end_mib"] = static_cast<double>(last.webview_rss_kib) / 1024.0;
    state.counters["webview_end_over_reference"] = webview_growth;
    state.counters["rss_reference_mib"] = static_cast<double>(reference.rss_kib) / 1024.0;
    state.counters["rss_end_mib"] = static_cast<double>(last.rss_kib) / 1024.0;
    state.counters["rss_end_over_reference"] = growth;
    state.counters["descriptors_grown"] = static_cast<double>(last.descriptors - reference.descriptors);
    state.counters["threads_grown"] = static_cast<double>(last.threads - reference.threads);
    state.counters["origin_answers"] = static_cast<double>(origin.answered());
    if (growth > 1.05 || webview_growth > 1.05 || last.descriptors > reference.descriptors ||
        last.threads > reference.threads) {
      state.SkipWithError(fmt::format("grew from minute {} to {}: RSS x{:.3f}, webview RSS x{:.3f}, descriptors {} -> "
                                      "{}, threads {} -> {}",
                                      reference.minute, last.minute, growth, webview_growth, reference.descriptors,
                                      last.descriptors, reference.threads, last.threads)
                              .c_str());
    }
  }
}
BENCHMARK(BM_Soak)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
