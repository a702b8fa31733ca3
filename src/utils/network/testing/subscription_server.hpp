#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "utils/network/testing/test_authority.hpp"

namespace network::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the server answers on one path.
struct Route {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};    // before the response head
  bool silent = false;                   // reads the request and never answers
  bool chunked = false;                  // the body in chunks of 1 KiB
  std::optional<std::size_t> cut_after;  // closes after this many body bytes
  // A slow origin: the body in pieces of `bytes`, one piece per `every`.
  struct Pace {
    std::size_t bytes = 0;
    std::chrono::milliseconds every{0};
  };
  std::optional<Pace> pace;
};

// The usual routes; fields can be changed on the result.
Route respond(std::string body, unsigned status = 200, HeaderList headers = {});
Route redirect(std::string location);

struct RecordedRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::optional<std::string> header(std::string_view name) const;
};

enum class ServerTls { None, Modern, LegacyOnly };

// A subscription origin on 127.0.0.1 for tests: scripted routes, plain HTTP
// or TLS with a certificate of the given authority (LegacyOnly speaks TLS
// 1.0 and 1.1 and nothing newer), and a log of the requests it read. An
// unknown path answers 404.
class SubscriptionServer {
 public:
  // On `port` when given (a build that names the server's address), else on
  // one the system picks.
  explicit SubscriptionServer(ServerTls tls = ServerTls::None, const TestAuthority* authority = nullptr,
                              unsigned short port = 0);
  ~SubscriptionServer();
  SubscriptionServer(const SubscriptionServer&) = delete;
  SubscriptionServer& operator=(const SubscriptionServer&) = delete;

  void route(std::string path, Route route);
  unsigned short port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;

 private:
  void accept_loop();
  void serve(boost::asio::ip::tcp::socket& socket);
  template <class Stream>
  void serve_requests(Stream& stream);
  template <class Stream>
  void answer(Stream& stream, const Route& route);
  // Shared, so a large body is not copied for every request.
  std::shared_ptr<const Route> route_for(const std::string& target) const;
  void wait_until_stopped();
  // False when the server began to stop during the pause.
  bool pause(std::chrono::milliseconds length);

  ServerTls tls_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<boost::asio::ssl::context> tls_context_;
  unsigned short port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<boost::asio::ip::tcp::socket*> open_sockets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

// An HTTP proxy on 127.0.0.1 that logs what it is asked for and forwards
// it: absolute-form requests to their origin (with a Via header), CONNECT as
// a tunnel.
class RecordingProxy {
 public:
  RecordingProxy();
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const;
  // "GET http://host:port/path" or "CONNECT host:port", in arrival order.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(boost::asio::ip::tcp::socket& client);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  mutable std::mutex lock_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::vector<boost::asio::ip::tcp::socket*> open_sockets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

}  // namespace network::testing
