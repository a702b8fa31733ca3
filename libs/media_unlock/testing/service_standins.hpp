#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/json/value.hpp>

#include "mihomo_standin/tests/core_process.hpp"
#include "media_unlock/client.hpp"
#include "platform/testing/test_process.hpp"

// The streaming services' stand-in and the stand-in core in front of it, as
// real processes: the core's mixed port resolves every service name through
// its hosts table to the stand-in on loopback.
//
//   media_unlock::testing::ServiceNetwork net;
//   net.services().set_rules(R"([{"host":"claude-web.svc.test","path":"/cdn-cgi/trace","status":200,"body":"loc=CN"}])");
//   auto client = net.client();
namespace media_unlock::testing {

inline constexpr std::string_view kMacUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
    "Safari/537.36";

class ServiceStandin {
 public:
  explicit ServiceStandin(const std::filesystem::path& dir);
  ServiceStandin(const ServiceStandin&) = delete;
  ServiceStandin& operator=(const ServiceStandin&) = delete;

  unsigned short port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The client's host table pointing at the stand-in.
  ServiceHosts hosts() const;
  // A JSON array of rules (host, path, status, body, headers, gzip,
  // delay_ms, hang, drop, times) in place of the current ones.
  void set_rules(const std::string& rules) const;
  boost::json::value stats() const;
  boost::json::array requests() const;
  void reset() const;

 private:
  std::string control(const std::string& method, const std::string& target, const std::string& body = "") const;

  std::unique_ptr<platform::testing::TestProcess> process_;
  unsigned short port_ = 0;
  unsigned short control_port_ = 0;
  std::filesystem::path ca_file_;
  boost::json::object names_;
};

// The stand-in core's configuration: its mixed port and every service name
// of the stand-in in its hosts table.
std::string core_config_for(const ServiceStandin& services, unsigned short mixed_port);

class ServiceNetwork {
 public:
  ServiceNetwork();
  ServiceStandin& services() { return services_; }
  unsigned short mixed_port() const { return mixed_port_; }
  const standin_test::TempDir& home() const { return home_; }
  // The YAML of the core's configuration.
  std::string core_config() const;
  // A check client through the core's mixed port trusting the stand-in.
  std::shared_ptr<const CheckClient> client() const;

 private:
  standin_test::TempDir home_;
  ServiceStandin services_{home_.path()};
  unsigned short mixed_port_ = standin_test::free_port();
  std::unique_ptr<standin_test::CoreProcess> core_;
};

}  // namespace media_unlock::testing
