#pragma once

#include <filesystem>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace standin_test {

// An HTTPS origin on 127.0.0.1 with a fresh self-signed certificate for that
// address, answering every request with 204 after 20 ms. `ca_file` holds the
// certificate, for a client that should trust it (SSL_CERT_FILE).
class TlsServer {
 public:
  explicit TlsServer(const std::filesystem::path& ca_file);
  ~TlsServer();
  unsigned short port() const { return port_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace standin_test
