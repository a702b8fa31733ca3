#include "app/test_carrier.hpp"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "app/context/asset_serving.hpp"
#include "app/context/content_security.hpp"
#include "app/context/icon_serving.hpp"
#include "app/window_model.hpp"
#include "logging/log.hpp"
#include "platform/file.hpp"
#include "platform/private_fs.hpp"
#include "platform/random.hpp"
#include "utils/dirs.hpp"

namespace app {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kLogModule = "app_lib::test_carrier";
constexpr std::string_view kCookie = "quenor_carrier";
constexpr std::string_view kBridgeScript = R"(<script src="/__quenor/bridge.js"></script>)";

bool requested() {
  const char* value = std::getenv("QUENOR_TEST_CARRIER");
  return value && std::string_view(value) == "1";
}

Result<std::string> random_token() {
  std::uint8_t bytes[32];
  QN_CHECK(platform::fill_random(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < given.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

std::optional<std::string_view> cookie_of(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    if (pair.starts_with(name) && pair.substr(name.size()).starts_with('=')) return pair.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The place an entry goes on to: a path of this origin only.
bool local_path(std::string_view to) {
  return to.starts_with('/') && !to.starts_with("//") && to.find('\\') == std::string_view::npos &&
         to.find_first_of("\r\n") == std::string_view::npos;
}

// The bridge script becomes the first element of the document's head.
std::string with_bridge_script(std::string document) {
  std::size_t head = document.find("<head");
  std::size_t open_end = head == std::string::npos ? std::string::npos : document.find('>', head);
  if (open_end == std::string::npos) return std::string(kBridgeScript) + document;
  document.insert(open_end + 1, kBridgeScript);
  return document;
}

Response text_response(const Request& request, http::status status, std::string_view content_type, std::string body) {
  Response response{status, request.version()};
  response.set(http::field::content_type, content_type);
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

class CarrierPage;

class Carrier final : public TestCarrier, public std::enable_shared_from_this<Carrier> {
 public:
  Carrier(TestCarrierParts parts, std::string token)
      : parts_(std::move(parts)), token_(std::move(token)), acceptor_(io_) {}

  ~Carrier() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Status listen() {
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error("the test carrier could not listen: " + ec.message());
    port_ = acceptor_.local_endpoint().port();
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
    auto weak = weak_from_this();
    model_ = std::make_shared<WindowModel>("main", [weak](std::string_view event, std::string payload) {
      if (auto carrier = weak.lock()) carrier->parts_.bridge->emit(event, std::move(payload));
    });
    windows_ = std::make_shared<ModelWindows>(model_);
    return Status{};
  }

  void start() {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  friend class CarrierPage;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      Request request;
      auto [ec, n] = co_await http::async_read(socket, buffer, request, kUseTuple);
      if (ec) co_return;
      if (websocket::is_upgrade(request) && request.target() == "/__quenor/ws") {
        co_await upgrade(std::move(socket), std::move(request));
        co_return;
      }
      Response response = answer(request);
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      auto [wec, wn] = co_await http::async_write(socket, response, kUseTuple);
      if (wec || !request.keep_alive()) co_return;
    }
  }

  bool has_session(const Request& request) const {
    auto cookie = cookie_of(request[http::field::cookie], kCookie);
    return cookie && same_secret(*cookie, token_);
  }

  Response answer(const Request& request) {
    auto target = boost::urls::parse_origin_form(request.target());
    if (!target) return text_response(request, http::status::bad_request, "text/plain", "bad request target");
    const std::string path = target->path();
    if (path == "/__quenor/enter") return enter(request, target->params());
    if (!has_session(request)) return text_response(request, http::status::unauthorized, "text/plain", "enter first");
    if (path == "/__quenor/window") return window(request);
    if (path == "/__quenor/drop") return drop(request);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return text_response(request, http::status::method_not_allowed, "text/plain", "method not allowed");
    if (path == "/__quenor/bridge.js")
      return text_response(request, http::status::ok, "text/javascript",
                           parts_.theme_script() + "\n" + std::string(bridge::page_shim_script()));
    const std::string_view encoded_path = target->encoded_path();
    if (encoded_path.starts_with(app_context::kIconsPrefix))
      return icon(request, encoded_path.substr(app_context::kIconsPrefix.size()));
    return asset(request, encoded_path);
  }

  Response icon(const Request& request, std::string_view encoded_name) {
    auto served = app_context::serve_icon(encoded_name);
    if (!served) return text_response(request, http::status::not_found, "text/plain", "not found");
    Response response = text_response(request, http::status::ok, served->content_type, std::move(served->body));
    for (const auto& [name, value] : app_context::kIconHeaders) response.set(name, value);
    return response;
  }

  Response enter(const Request& request, boost::urls::params_view params) {
    auto token = params.find("token");
    auto to = params.find("to");
    if (token == params.end() || !same_secret((*token).value, token_))
      return text_response(request, http::status::unauthorized, "text/plain", "wrong token");
    std::string next = to == params.end() ? "/" : std::string((*to).value);
    if (!local_path(next)) return text_response(request, http::status::bad_request, "text/plain", "bad destination");
    Response response = text_response(request, http::status::see_other, "text/plain", "");
    response.set(http::field::location, next);
    response.set(http::field::set_cookie, std::string(kCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    return response;
  }

  Response window(const Request& request) {
    if (request.method() == http::verb::post) {
      boost::system::error_code ec;
      boost::json::value changes = boost::json::parse(request.body(), ec);
      if (ec || !changes.is_object())
        return text_response(request, http::status::bad_request, "text/plain", "a window state is a JSON object");
      if (Status set = model_->set_state(changes.as_object()); !set.ok())
        return text_response(request, http::status::bad_request, "text/plain", set.error().message());
    } else if (request.method() != http::verb::get) {
      return text_response(request, http::status::method_not_allowed, "text/plain", "method not allowed");
    }
    return text_response(request, http::status::ok, "application/json", boost::json::serialize(model_->state()));
  }

  // Files dropped on the window, as the toolkit's window reports a drop.
  Response drop(const Request& request) {
    if (request.method() != http::verb::post)
      return text_response(request, http::status::method_not_allowed, "text/plain", "method not allowed");
    boost::system::error_code ec;
    boost::json::value dropped = boost::json::parse(request.body(), ec);
    const auto* paths = ec || !dropped.is_object() ? nullptr : dropped.as_object().if_contains("paths");
    std::vector<std::string> files;
    if (paths && paths->is_array()) {
      for (const auto& path : paths->as_array()) {
        if (path.is_string()) files.emplace_back(path.as_string());
      }
    }
    if (!paths || !paths->is_array() || files.size() != paths->as_array().size())
      return text_response(request, http::status::bad_request, "text/plain", "a drop is {\"paths\": [texts]}");
    parts_.bridge->files_dropped(files);
    return text_response(request, http::status::ok, "application/json", "null");
  }

  Response asset(const Request& request, std::string_view path) {
    auto served = app_context::serve_asset(*parts_.context->assets, path);
    if (!served.ok())
      return text_response(request, http::status::internal_server_error, "text/plain", served.error().message());
    if (served->content_type != "text/html")
      return text_response(request, http::status::ok, served->content_type, std::move(served->body));
    Response response =
        text_response(request, http::status::ok, served->content_type, with_bridge_script(std::move(served->body)));
    const std::string sources[] = {origin_, "ws://127.0.0.1:" + std::to_string(port_)};
    response.set("Content-Security-Policy", app_context::content_security_policy(*parts_.context->assets, sources));
    return response;
  }

  asio::awaitable<void> upgrade(tcp::socket socket, Request request);

  TestCarrierParts parts_;
  std::string token_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string origin_;
  std::shared_ptr<WindowModel> model_;
  std::shared_ptr<ModelWindows> windows_;
};

// One page on a WebSocket: messages from any thread are written in order on
// the carrier's thread.
class CarrierPage final : public bridge::PageSink, public std::enable_shared_from_this<CarrierPage> {
 public:
  explicit CarrierPage(tcp::socket socket) : ws_(std::move(socket)) {}

  websocket::stream<tcp::socket>& stream() { return ws_; }

  void post(std::string message) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
      self->queue_.push_back(std::move(message));
      if (self->writing_) return;
      self->writing_ = true;
      asio::co_spawn(self->ws_.get_executor(), self->drain(self), asio::detached);
    });
  }

 private:
  asio::awaitable<void> drain(std::shared_ptr<CarrierPage> self) {
    while (!queue_.empty()) {
      std::string text = std::move(queue_.front());
      queue_.pop_front();
      auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kUseTuple);
      if (ec) queue_.clear();
    }
    writing_ = false;
    (void)self;
  }

  websocket::stream<tcp::socket> ws_;
  std::deque<std::string> queue_;
  bool writing_ = false;
};

asio::awaitable<void> Carrier::upgrade(tcp::socket socket, Request request) {
  const bool allowed = has_session(request) && request[http::field::origin] == origin_;
  if (!allowed) {
    Response refused = text_response(request, http::status::forbidden, "text/plain", "not this page's socket");
    refused.keep_alive(false);
    refused.prepare_payload();
    co_await http::async_write(socket, refused, kUseTuple);
    co_return;
  }
  auto page = std::make_shared<CarrierPage>(std::move(socket));
  auto [ec] = co_await page->stream().async_accept(request, kUseTuple);
  if (ec) co_return;
  page->stream().text(true);
  parts_.bridge->attach(page);
  const bridge::PageOrigin origin{"main", "main", true, windows_};
  beast::flat_buffer buffer;
  for (;;) {
    auto [rec, n] = co_await page->stream().async_read(buffer, kUseTuple);
    if (rec) break;
    parts_.bridge->receive(beast::buffers_to_string(buffer.data()), origin, page);
    buffer.consume(buffer.size());
  }
  parts_.bridge->detach(page);
}

Status write_entry_file(std::uint16_t port, const std::string& token) {
  QN_TRY(auto home, dirs::app_home_dir());
  const std::filesystem::path path = home / "test-carrier.json";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  QN_TRY(platform::File file, platform::create_private_file(path));
  const std::string text = boost::json::serialize(boost::json::object{{"port", port}, {"token", token}});
  return file.write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Owns the carrier so that its thread ends before it is destroyed.
class CarrierHandle final : public TestCarrier {
 public:
  explicit CarrierHandle(std::shared_ptr<Carrier> carrier) : carrier_(std::move(carrier)) {}

 private:
  std::shared_ptr<Carrier> carrier_;
};

}  // namespace

Result<std::unique_ptr<TestCarrier>> start_test_carrier(TestCarrierParts parts) {
  if (!requested()) return std::unique_ptr<TestCarrier>();
  QN_TRY(auto token, random_token());
  auto carrier = std::make_shared<Carrier>(std::move(parts), std::move(token));
  QN_CHECK(carrier->listen());
  QN_CHECK(write_entry_file(carrier->port(), carrier->token()));
  carrier->start();
  QN_LOG_INFO(logging::LogCategory::Setup, "test carrier on 127.0.0.1:{}", carrier->port());
  return std::unique_ptr<TestCarrier>(std::make_unique<CarrierHandle>(std::move(carrier)));
}

}  // namespace app
