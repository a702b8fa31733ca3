#include "platform/environment.hpp"
#include "client_harness.hpp"

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "platform/pipe_name.hpp"
#include "runtime/runtime_handle.hpp"

namespace mihomo_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bj = boost::json;
using asio::ip::tcp;

namespace {

// Two named groups carry the characters that path encoding must handle.
constexpr const char* kConfig = R"(mixed-port: MIXED_PORT
log-level: info
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: "HK 01/β", type: select, proxies: [DIRECT, hk]}
  - {name: "Auto a-b_c.d", type: url-test, proxies: [DIRECT, hk], url: "http://127.0.0.1:ORIGIN_PORT/", interval: 0}
rules:
  - MATCH,DIRECT
)";

std::string text_of(const bj::object& o, const char* key) {
  const bj::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

Core::Core(const std::string& faults, unsigned short origin_port, unsigned short mixed_port)
    : port_(standin_test::free_port()) {
  // The pipe's socket lives in this test's private runtime folder.
  fs::path runtime = home_.path() / "run";
  fs::create_directories(runtime);
  platform::set_environment_variable("XDG_RUNTIME_DIR", runtime.string());
  auto pipe = platform::pipe_path(kPipeName);
  if (!pipe.ok()) throw std::runtime_error(pipe.error().chain());
  request_log_ = home_.path() / "requests.jsonl";
  std::string text = kConfig;
  text.replace(text.find("ORIGIN_PORT"), 11, std::to_string(origin_port));
  text.replace(text.find("MIXED_PORT"), 10, std::to_string(mixed_port));
  auto config = home_.write("config.yaml", text);
  process_ = std::make_unique<standin_test::CoreProcess>(
      home_, config,
      std::vector<std::string>{"-ext-ctl-pipe", pipe->string(), "-ext-ctl", fmt::format("127.0.0.1:{}", port_),
                               "-secret", kSecret},
      std::map<std::string, std::string>{{"QUENOR_CORE_REQUEST_LOG", request_log_.string()},
                                         {"QUENOR_CORE_FAULTS", "{\"routes\":" + faults + "}"}});
}

std::vector<LoggedRequest> Core::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream in(request_log_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    bj::object o = bj::parse(line).as_object();
    LoggedRequest r{text_of(o, "method"), text_of(o, "path"), text_of(o, "query"), text_of(o, "body"), {}};
    for (const auto& h : o.at("headers").as_object()) r.headers[h.key()] = std::string(h.value().as_string());
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<LoggedRequest> Core::requests_since(std::size_t mark) const {
  auto all = requests();
  if (mark >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
}

mihomo::MessageChannel MessageSink::channel() {
  return [state = state_](std::string body) -> Status {
    std::lock_guard lock(state->mutex);
    if (state->dropped) return Error("channel closed");
    state->messages.push_back(std::move(body));
    state->arrived.notify_all();
    return {};
  };
}

mihomo::ChannelResolver MessageSink::resolver() {
  return [this](const bj::value&) -> Result<mihomo::MessageChannel> { return channel(); };
}

std::vector<std::string> MessageSink::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_for(lock, limit, [&] { return state_->messages.size() >= count; });
  return state_->messages;
}

std::vector<std::string> MessageSink::messages() {
  std::lock_guard lock(state_->mutex);
  return state_->messages;
}

void MessageSink::drop() {
  std::lock_guard lock(state_->mutex);
  state_->dropped = true;
}

Client::Client(mihomo::MihomoConfig config)
    : runtime_([] {
        auto built = runtime::Runtime::build({.logical_processors = 2});
        if (!built) throw std::runtime_error(built.error().chain());
        return std::move(built).value();
      }()) {
  runtime::RuntimeHandle::set_global(runtime_.handle());
  auto made = mihomo::Mihomo::build_http_client(config.protocol, config.socket_path);
  if (!made) throw std::runtime_error(made.error().chain());
  mihomo_ = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{std::move(config), *made});
}

Client::~Client() {
  mihomo_->clear_all_ws_connections();
  mihomo_.reset();
  runtime_.shutdown();
}

mihomo::CommandReply Client::call(const std::string& name, bj::value args, const mihomo::ChannelResolver& channels) {
  std::promise<mihomo::CommandReply> answer;
  auto reply = answer.get_future();
  mihomo::Invocation call{name, std::move(args), channels,
                          [&answer](mihomo::CommandReply r) { answer.set_value(std::move(r)); }};
  if (!mihomo::invoke_handler(mihomo_, std::move(call))) return Error("not handled");
  if (reply.wait_for(20s) != std::future_status::ready) return Error("no answer");
  return reply.get();
}

mihomo::MihomoConfig pipe_config() {
  mihomo::MihomoConfig config;
  config.protocol = mihomo::Protocol::LocalSocket;
  config.socket_path = kPipeName;
  return config;
}

mihomo::MihomoConfig tcp_config(unsigned short port, std::optional<std::string> secret) {
  mihomo::MihomoConfig config;
  config.external_port = port;
  config.secret = std::move(secret);
  return config;
}

WsPeer::WsPeer(std::vector<Frame> frames, After after)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), frames_(std::move(frames)), after_(after) {
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

WsPeer::~WsPeer() {
  io_.stop();
  boost::system::error_code ec;
  acceptor_.close(ec);
  thread_.join();
}

std::optional<std::pair<int, std::string>> WsPeer::close_received() {
  std::lock_guard lock(mutex_);
  return close_;
}

std::string WsPeer::target() {
  std::lock_guard lock(mutex_);
  return target_;
}

void WsPeer::serve() {
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
        auto [aec, socket] = co_await acceptor_.async_accept(kTuple);
        if (aec) co_return;
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        auto [rec, n] = co_await beast::http::async_read(socket, buffer, request, kTuple);
        if (rec) co_return;
        {
          std::lock_guard lock(mutex_);
          target_ = std::string(request.target());
        }
        beast::websocket::stream<tcp::socket> ws(std::move(socket));
        auto [hec] = co_await ws.async_accept(request, kTuple);
        if (hec) co_return;
        for (const auto& frame : frames_) {
          if (frame.kind == Frame::Kind::Ping) {
            auto [pec] = co_await ws.async_ping(beast::websocket::ping_data(frame.data), kTuple);
            if (pec) co_return;
            continue;
          }
          ws.binary(frame.kind == Frame::Kind::Binary);
          auto [wec, w] = co_await ws.async_write(asio::buffer(frame.data), kTuple);
          if (wec) co_return;
        }
        if (after_ == After::Close) {
          co_await ws.async_close(beast::websocket::close_code::going_away, kTuple);
          co_return;
        }
        if (after_ == After::Break) {
          boost::system::error_code ec;
          ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
          ws.next_layer().close(ec);
          co_return;
        }
        for (;;) {
          beast::flat_buffer message;
          auto [ec, r] = co_await ws.async_read(message, kTuple);
          if (ec == beast::websocket::error::closed) {
            std::lock_guard lock(mutex_);
            close_ = std::make_pair(static_cast<int>(ws.reason().code),
                                    std::string(ws.reason().reason.data(), ws.reason().reason.size()));
          }
          if (ec) co_return;
        }
      },
      asio::detached);
  io_.run();
}

}  // namespace mihomo_test
