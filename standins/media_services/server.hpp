#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/json/value.hpp>

#include "media_services/services.hpp"

namespace media_services {

// A variant a test puts in front of the services' own answers: requests to
// `host` (or any host for "*") whose target equals `path` (or starts with
// it when it ends in "*"). With a status it answers in the service's place;
// without one it only delays or holds the request, then the service answers.
struct Rule {
  std::string host = "*";
  std::string path = "*";
  std::optional<unsigned> status;
  std::string body;
  HeaderList headers;
  bool gzip = false;                   // body gzip-encoded when the client accepts it
  std::chrono::milliseconds delay{0};  // before the answer
  bool hang = false;                   // never answers
  bool drop = false;                   // closes the connection instead of answering
  bool cut = false;                    // closes after the head and part of the body
  std::optional<unsigned> times;       // how often it applies; none: always
};

// The HTTPS side (every service, routed by SNI and checked against Host)
// and the plain control side (rules, counters, the request log).
class Server {
 public:
  // The HTTPS side listens at `services_at`, the control side on a free
  // loopback port.
  Server(boost::asio::io_context& io, boost::asio::ssl::context& tls,
         const boost::asio::ip::tcp::endpoint& services_at);
  unsigned short port() const { return port_; }
  unsigned short control_port() const { return control_port_; }

 private:
  boost::asio::awaitable<void> accept_services();
  boost::asio::awaitable<void> accept_control();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
  boost::asio::awaitable<void> control(boost::asio::ip::tcp::socket socket);
  // What to do with one request: the rule's stand-in answer or the service's.
  struct Plan {
    std::chrono::milliseconds delay{0};
    bool hang = false;
    bool drop = false;
    bool cut = false;
    bool gzip = false;
    std::optional<Reply> reply;
  };
  Plan plan(const Request& request);
  void record(const Request& request);
  void enter(const std::string& service, int step);
  std::string control_answer(const std::string& method, const std::string& target, const std::string& body);

  boost::asio::io_context& io_;
  boost::asio::ssl::context& tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::acceptor control_acceptor_;
  unsigned short port_ = 0;
  unsigned short control_port_ = 0;
  Services services_;

  std::mutex lock_;
  std::vector<Rule> rules_;
  std::vector<boost::json::value> log_;
  std::map<std::string, unsigned> requests_by_service_;
  std::map<std::string, int> active_by_service_;
  int connections_ = 0;
  int max_connections_ = 0;
  int max_services_in_flight_ = 0;
};

}  // namespace media_services
