#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/listener/candidate_check.hpp"
#include "core/listener/listener_binding.hpp"
#include "core/listener/testing/port_holder.hpp"
#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"

namespace listener {
namespace {

namespace ip = boost::asio::ip;
using T = ListenerTransport;

yaml::Mapping config(const std::string& text) { return yaml::parse(text)->as_mapping(); }

// label address transport, one per binding.
std::vector<std::string> described(const std::vector<ListenerBinding>& bindings) {
  std::vector<std::string> out;
  for (const ListenerBinding& b : bindings) {
    out.push_back(fmt::format("{} {} {}", b.label, socket_address_text(b), transport_name(b.transport)));
  }
  return out;
}

TEST(ProxyListenersTest, BindingsFollowTheKeysAddressesAndTransports) {
  struct Case {
    std::string yaml;
    std::vector<std::string> bindings;
  };
  const std::vector<Case> cases = {
      {"{}", {}},
      {"redir-port: 7895\ntproxy-port: abc\n", {}},
      {"mixed-port: 7897\nsocks-port: '7898'\nport: '+7899'\n",
       {"mixed 127.0.0.1:7897 TCP", "mixed 127.0.0.1:7897 UDP", "socks 127.0.0.1:7898 TCP", "socks 127.0.0.1:7898 UDP",
        "http 127.0.0.1:7899 TCP"}},
      {"allow-lan: true\nbind-address: '*'\nmixed-port: 7897\n",
       {"mixed 0.0.0.0:7897 TCP", "mixed 0.0.0.0:7897 UDP", "mixed [::]:7897 TCP", "mixed [::]:7897 UDP"}},
      {"allow-lan: true\nipv6: false\nport: 7899\n", {"http 0.0.0.0:7899 TCP"}},
      {"allow-lan: true\nbind-address: ' LocalHost '\nport: 7899\n", {"http 127.0.0.1:7899 TCP"}},
      {"allow-lan: true\nbind-address: '[::1]'\nport: 7899\n", {"http [::1]:7899 TCP"}},
      {"allow-lan: 'true'\nport: 7899\n", {"http 127.0.0.1:7899 TCP"}},
  };
  for (const Case& c : cases) {
    auto bindings = proxy_listeners(config(c.yaml));
    QN_ASSERT_OK(bindings) << c.yaml;
    EXPECT_EQ(described(*bindings), c.bindings) << c.yaml;
  }
}

TEST(ProxyListenersTest, BadPortsAndAddressesFail) {
  struct Case {
    std::string yaml;
    std::string chain;
  };
  const std::vector<Case> cases = {
      {"mixed-port: 0\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: 70000\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: -1\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: 7897.5\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: '78 97'\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: '0x1ED9'\n", "mixed-port must be an integer between 1 and 65535"},
      {"mixed-port: 7897\nsocks-port: true\n", "socks-port must be an integer between 1 and 65535"},
  };
  for (const Case& c : cases) {
    auto bindings = proxy_listeners(config(c.yaml));
    ASSERT_FALSE(bindings.ok()) << c.yaml;
    EXPECT_EQ(bindings.error().chain(), c.chain) << c.yaml;
  }
  auto bad_address = proxy_listeners(config("allow-lan: true\nbind-address: nowhere\nport: 7899\n"));
  ASSERT_FALSE(bad_address.ok());
  EXPECT_THAT(bad_address.error().chain(), ::testing::StartsWith("invalid bind-address nowhere: "));
}

TEST(ProxyListenersTest, OverlapNeedsPortTransportFamilyAndAddress) {
  struct Case {
    const char* a;
    const char* b;
    std::uint16_t port_b;
    T transport_b;
    bool overlaps;
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", "127.0.0.1", 7897, T::Tcp, true},    {"127.0.0.1", "0.0.0.0", 7897, T::Tcp, true},
      {"127.0.0.1", "127.0.0.1", 7897, T::Tcp, true},  {"127.0.0.1", "127.0.0.2", 7897, T::Tcp, false},
      {"0.0.0.0", "::", 7897, T::Tcp, false},          {"::", "::1", 7897, T::Tcp, true},
      {"127.0.0.1", "127.0.0.1", 7897, T::Udp, false}, {"127.0.0.1", "127.0.0.1", 7898, T::Tcp, false},
  };
  for (const Case& c : cases) {
    ListenerBinding a{"mixed", 7897, ip::make_address(c.a), T::Tcp};
    ListenerBinding b{"socks", c.port_b, ip::make_address(c.b), c.transport_b};
    EXPECT_EQ(a.overlaps(b), c.overlaps) << c.a << " " << c.b;
    EXPECT_EQ(b.overlaps(a), c.overlaps) << c.b << " " << c.a;
  }
}

TEST(CandidateCheckTest, OutcomesWithoutTouchingHeldListeners) {
  listener_testing::PortHolder holder("127.0.0.1", 0, {"tcp", "udp"});
  const std::uint16_t held = holder.port();
  ASSERT_NE(held, 0);
  const std::string current = fmt::format("mixed-port: {}\n", held);
  struct Case {
    std::string candidate;
    bool core_running;
    ListenerProbeOutcome outcome;
  };
  const std::vector<Case> cases = {
      // The running core holds its own listeners: nothing is probed.
      {current, true, Available{}},
      // Without a core every binding is probed and finds the holder.
      {current, false, Conflict{held, T::Tcp}},
      {"mixed-port: 7897\nsocks-port: 7897\n", false, Conflict{7897, T::Tcp}},
      {"mixed-port: 7897\nsocks-port: 0\n", true,
       Invalid{"candidate proxy listener configuration is invalid: socks-port must be an integer between 1 and 65535"}},
      {"allow-lan: true\nbind-address: nowhere\nport: 1\n", false,
       Invalid{"candidate proxy listener configuration is invalid: invalid bind-address nowhere: "}},
  };
  for (const Case& c : cases) {
    ListenerProbeOutcome outcome = check_candidate_listeners(config(current), config(c.candidate), c.core_running);
    if (auto* invalid = std::get_if<Invalid>(&c.outcome); invalid && invalid->message.ends_with(": ")) {
      ASSERT_TRUE(std::holds_alternative<Invalid>(outcome)) << c.candidate;
      EXPECT_THAT(std::get<Invalid>(outcome).message, ::testing::StartsWith(invalid->message));
      continue;
    }
    EXPECT_EQ(outcome, c.outcome) << c.candidate;
  }
  EXPECT_EQ(check_candidate_listeners(config("mixed-port: 0\n"), config(current), true),
            ListenerProbeOutcome(Invalid{
                "current proxy listener configuration is invalid: mixed-port must be an integer between 1 and 65535"}));
}

TEST(CandidateCheckTest, ReservedPortsAreTheOtherListenersControllerAndClientPorts) {
  auto clash = config(
      "mixed-port: 7897\nsocks-port: '+7898'\nport: 0\nredir-port: abc\ntproxy-port: 70000\n"
      "external-controller: 127.0.0.1:9097\n");
  IKestrin settings;
  settings.kestrin_port = 7001;
  EXPECT_EQ(reserved_proxy_ports(clash, settings), (std::set<std::uint16_t>{0, 7001, 7898, 9097}));
  EXPECT_EQ(reserved_proxy_ports(config("redir-port: 7895\ntproxy-port: 7896\nexternal-controller: ':9090'\n"), {}),
            (std::set<std::uint16_t>{7895, 7896, 9090}));
}

}  // namespace
}  // namespace listener
