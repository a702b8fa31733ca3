/*
 * Runs two listeners on one io_context: a TLS one that plays the services and a plain HTTP one
 * through which a test sets rules and reads counters. A TLS request is logged, checked for
 * agreeing host names, given a plan from the rules and services_, and then delayed, held, dropped,
 * cut, compressed or simply answered as that plan says. Each accepted socket gets its own
 * coroutine. Both sides share the rules, log and counters under lock_, which isn't recursive and
 * isn't held across a co_await.
 */
#include "media_services/server.hpp"

#include <zlib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

namespace media_services {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using asio::ip::tcp;

namespace {

// Errors arrive as the first tuple element instead of as exceptions, so a client that disconnects
// ends its coroutine with a plain co_return.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool matches(const Rule& rule, const Request& request) {
  if (rule.host != "*" && rule.host != request.host) return false;
  if (rule.path.ends_with('*'))
    return request.target.starts_with(std::string_view(rule.path).substr(0, rule.path.size() - 1));
  return rule.path == request.target;
}

std::string gzip(const std::string& data) {
  z_stream stream{};
  // Window bits of 15 plus 16 make zlib write a gzip wrapper instead of its own. The buffer is
  // sized by deflateBound, so one deflate call with Z_FINISH can complete the stream; resize then
  // cuts the unused end.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Absent keys keep the Rule defaults, so {} matches everything and changes nothing. A value of the
// wrong type throws, and control catches it. Headers come as [name, value] pairs rather than an
// object, so one name can appear twice.
Rule rule_from(const json::object& o) {
  Rule rule;
  if (auto* v = o.if_contains("host")) rule.host = std::string(v->as_string());
  if (auto* v = o.if_contains("path")) rule.path = std::string(v->as_string());
  if (auto* v = o.if_contains("status")) rule.status = static_cast<unsigned>(v->to_number<unsigned>());
  if (auto* v = o.if_contains("body")) rule.body = std::string(v->as_string());
  if (auto* v = o.if_contains("headers")) {
    for (const auto& pair : v->as_array()) {
      rule.headers.emplace_back(std::string(pair.as_array().at(0).as_string()),
                                std::string(pair.as_array().at(1).as_string()));
    }
  }
  if (auto* v = o.if_contains("gzip")) rule.gzip = v->as_bool();
  if (auto* v = o.if_contains("delay_ms")) rule.delay = std::chrono::milliseconds(v->to_number<long>());
  if (auto* v = o.if_contains("hang")) rule.hang = v->as_bool();
  if (auto* v = o.if_contains("drop")) rule.drop = v->as_bool();
  if (auto* v = o.if_contains("cut")) rule.cut = v->as_bool();
  if (auto* v = o.if_contains("times")) rule.times = v->to_number<unsigned>();
  return rule;
}

std::string sni_of(SSL* ssl) {
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  return name ? lower(name) : "";
}

}  // namespace

Server::Server(asio::io_context& io, asio::ssl::context& tls, const tcp::endpoint& services_at)
    : io_(io),
      tls_(tls),
      acceptor_(io, services_at),
      control_acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // With port 0 the system chooses, so the real ports are known only once the acceptors are bound.
  port_ = acceptor_.local_endpoint().port();
  control_port_ = control_acceptor_.local_endpoint().port();
  asio::co_spawn(io_, accept_services(), asio::detached);
  asio::co_spawn(io_, accept_control(), asio::detached);
}

asio::awaitable<void> Server::accept_services() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
    if (ec) co_return;
    asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> Server::accept_control() {
  for (;;) {
    auto [ec, socket] = co_await control_acceptor_.async_accept(kUseTuple);
    if (ec) co_return;
    asio::co_spawn(io_, control(std::move(socket)), asio::detached);
  }
}

// Called with 1 before a request is answered and -1 afterwards. The maximum counts services with a
// request open, not requests: two for netflix and one for disney give 2.
void Server::enter(const std::string& service, int step) {
  std::lock_guard guard(lock_);
  int& active = active_by_service_[service];
  active += step;
  int in_flight = 0;
  for (const auto& [name, count] : active_by_service_) in_flight += count > 0 ? 1 : 0;
  max_services_in_flight_ = std::max(max_services_in_flight_, in_flight);
}

void Server::record(const Request& request) {
  json::object headers;
  for (const auto& [name, value] : request.headers) headers[name] = value;
  std::lock_guard guard(lock_);
  ++requests_by_service_[service_of(request)];
  log_.push_back(json::object{{"service", service_of(request)},
                              {"host", request.host},
                              {"method", request.method},
                              {"target", request.target},
                              {"headers", std::move(headers)},
                              {"body", request.body}});
}

// Matching rules add up in list order until one with a status ends the search. A 100 ms delay rule
// followed by a 50 ms rule with status 503 waits 150 ms and answers 503; rules after that aren't
// reached and keep their times.
Server::Plan Server::plan(const Request& request) {
  Plan plan;
  {
    std::lock_guard guard(lock_);
    for (Rule& rule : rules_) {
      // A spent rule stays in the list at 0 and is passed over; without this check the unsigned
      // count would wrap on the next match.
      if (!matches(rule, request) || (rule.times && *rule.times == 0)) continue;
      if (rule.times) --*rule.times;
      plan.delay += rule.delay;
      plan.hang = plan.hang || rule.hang;
      plan.drop = plan.drop || rule.drop;
      plan.cut = plan.cut || rule.cut;
      plan.gzip = plan.gzip || rule.gzip;
      if (rule.status) {
        plan.reply = Reply{*rule.status, rule.headers, rule.body};
        break;
      }
    }
  }
  if (!plan.reply) plan.reply = services_.answer(request);
  return plan;
}

asio::awaitable<void> Server::serve(tcp::socket socket) {
  // Counts the connection from accept, before the handshake, until the coroutine ends by whatever
  // path. Being declared before stream, it is destroyed after it, so the count falls only once the
  // socket is gone.
  struct Counted {
    Server& server;
    explicit Counted(Server& s) : server(s) {
      std::lock_guard guard(server.lock_);
      server.max_connections_ = std::max(server.max_connections_, ++server.connections_);
    }
    ~Counted() {
      std::lock_guard guard(server.lock_);
      --server.connections_;
    }
  } counted(*this);
  asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
  auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kUseTuple);
  if (hec) co_return;
  const std::string sni = sni_of(stream.native_handle());
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> message;
    auto [rec, n] = co_await http::async_read(stream, buffer, message, kUseTuple);
    if (rec) co_return;
    Request request{std::string(message.method_string()), sni, std::string(message.target()), {}, message.body()};
    for (const auto& field : message) request.headers[lower(field.name_string())] = std::string(field.value());
    // Drops the port so that the header can be compared with SNI, which has none:
    // "netflix-web.svc.test:8443" gives "netflix-web.svc.test".
    const std::string host_header = lower(request.headers["host"].substr(0, request.headers["host"].rfind(':')));
    // Logged before the host check, so misdirected requests count in the stats too.
    record(request);
    Reply reply;
    Plan steps;
    // On a 421 steps keeps its defaults, so such a request neither triggers a rule nor uses up its
    // times.
    if (!serves(sni) || host_header != sni) {
      reply = Reply{421, {{"Content-Type", "text/plain"}}, "misdirected request"};
    } else {
      steps = plan(request);
      reply = *steps.reply;
    }
    const std::string service = service_of(request);
    enter(service, 1);
    // The destructor runs on each way out of this pass, including hang, drop and a failed write;
    // otherwise the service would stay counted as active.
    struct Leave {
      Server& server;
      const std::string& service;
      ~Leave() { server.enter(service, -1); }
    } leave{*this, service};
    // The delay comes first, so it also applies to a request that is then held, dropped or cut.
    // The timer suspends only this coroutine.
    if (steps.delay.count() > 0) {
      asio::steady_timer pause(io_, steps.delay);
      co_await pause.async_wait(kUseTuple);
    }
    if (steps.hang) {
      // Held until the client gives up and closes.
      char byte;
      co_await stream.async_read_some(asio::buffer(&byte, 1), kUseTuple);
      co_return;
    }
    if (steps.drop) co_return;
    http::response<http::string_body> answer{static_cast<http::status>(reply.status), 11};
    // insert keeps earlier fields of the same name, where set would replace them; repeated headers
    // such as Set-Cookie depend on this.
    for (const auto& [name, value] : reply.headers) answer.insert(name, value);
    const bool accepts_gzip = lower(request.headers["accept-encoding"]).find("gzip") != std::string::npos;
    if (steps.gzip && accepts_gzip) {
      answer.set(http::field::content_encoding, "gzip");
      answer.body() = gzip(reply.body);
    } else {
      answer.body() = reply.body;
    }
    answer.keep_alive(message.keep_alive());
    answer.prepare_payload();
    // The false length has to follow prepare_payload, which writes the true one: a 500-byte body
    // is announced as 1524. Returning then closes the connection while the client still expects
    // the rest.
    if (steps.cut) {
      // The head promises more body than ever comes.
      answer.content_length(answer.body().size() + 1024);
      http::response_serializer<http::string_body> serializer(answer);
      co_await http::async_write(stream, serializer, kUseTuple);
      co_return;
    }
    auto [wec, written] = co_await http::async_write(stream, answer, kUseTuple);
    if (wec || !message.keep_alive()) co_return;
  }
}

std::string Server::control_answer(const std::string& method, const std::string& target, const std::string& body) {
  std::lock_guard guard(lock_);
  if (method == "PUT" && target == "/rules") {
    rules_.clear();
    const json::value parsed = json::parse(body);
    for (const auto& item : parsed.as_array()) rules_.push_back(rule_from(item.as_object()));
    return "{}";
  }
  if (method == "GET" && target == "/stats") {
    json::object stats;
    json::object& by_service = stats["by_service"].emplace_object();
    unsigned total = 0;
    for (const auto& [name, count] : requests_by_service_) {
      by_service[name] = count;
      total += count;
    }
    stats["requests"] = total;
    stats["connections"] = connections_;
    stats["max_connections"] = max_connections_;
    stats["max_services_in_flight"] = max_services_in_flight_;
    return json::serialize(stats);
  }
  if (method == "GET" && target == "/requests") {
    json::array log;
    for (const json::value& entry : log_) log.push_back(entry);
    return json::serialize(log);
  }
  if (method == "POST" && target == "/reset") {
    rules_.clear();
    log_.clear();
    requests_by_service_.clear();
    // Work in progress survives a reset: the maximum restarts from the connections now open, and
    // active_by_service_ is left alone because each running Leave still has to subtract its 1.
    max_connections_ = connections_;
    max_services_in_flight_ = 0;
    return "{}";
  }
  return "";
}

asio::awaitable<void> Server::control(tcp::socket socket) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> message;
    auto [rec, n] = co_await http::async_read(socket, buffer, message, kUseTuple);
    if (rec) co_return;
    std::string body;
    bool known = true;
    try {
      body = control_answer(std::string(message.method_string()), std::string(message.target()), message.body());
      // An empty result means no command matched and becomes a 404, which is why commands with
      // nothing to report return "{}".
      known = !body.empty();
    } catch (const std::exception& e) {
      body = fmt::format(R"({{"message":"{}"}})", e.what());
    }
    http::response<http::string_body> answer{known ? http::status::ok : http::status::not_found, 11};
    answer.set(http::field::content_type, "application/json");
    answer.body() = body;
    answer.keep_alive(message.keep_alive());
    answer.prepare_payload();
    auto [wec, written] = co_await http::async_write(socket, answer, kUseTuple);
    if (wec || !message.keep_alive()) co_return;
  }
}

}  // namespace media_services
