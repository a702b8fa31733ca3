#pragma once

#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

namespace media_services {

// A certificate authority made at start-up and one server certificate it
// signed for every name the stand-in serves.
class Authority {
 public:
  explicit Authority(const std::vector<std::string>& names);
  const std::string& ca_pem() const { return ca_pem_; }
  void use_in(boost::asio::ssl::context& context) const;

 private:
  std::string ca_pem_;
  std::string cert_pem_;
  std::string key_pem_;
};

}  // namespace media_services
