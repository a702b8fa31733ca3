#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace standin_test {

// A loopback origin on its own thread. After `delay` it answers HEAD with
// 204, GET / with 200 "hello from origin", GET /sub with a one-proxy provider
// file and subscription figures, and GET /hold with the head and a first
// part of a long body, then keeps the connection open.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~LocalHttpServer();
  unsigned short port() const { return port_; }
  int requests() const { return requests_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::chrono::milliseconds delay_;
  unsigned short port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Accepts connections and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  unsigned short port() const { return port_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace standin_test
