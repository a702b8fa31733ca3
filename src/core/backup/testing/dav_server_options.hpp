#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace backup::testing {

// A test WebDAV server's one user and the certificate its https side shows.
struct DavServerOptions {
  std::string username = "alice";
  std::string password = "s3cret";
  std::string server_cert_pem;
  std::string server_key_pem;
};

// "https://127.0.0.1:port/path".
std::string loopback_url(std::string_view scheme, std::uint16_t port, std::string_view path);

}  // namespace backup::testing
