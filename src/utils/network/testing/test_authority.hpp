#pragma once

#include <string>

#include <boost/asio/ssl/context.hpp>

namespace network::testing {

// A certificate authority made for one test run, and a server certificate
// it signed for 127.0.0.1 and localhost.
class TestAuthority {
 public:
  TestAuthority();
  const std::string& ca_pem() const { return ca_pem_; }
  // The server's certificate and key, for servers that read them from files.
  const std::string& server_cert_pem() const { return server_cert_pem_; }
  const std::string& server_key_pem() const { return server_key_pem_; }
  // Loads the server certificate and key into a TLS server context.
  void use_in(boost::asio::ssl::context& context) const;

 private:
  std::string ca_pem_;
  std::string server_cert_pem_;
  std::string server_key_pem_;
};

}  // namespace network::testing
