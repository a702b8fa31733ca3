#include "core/listener/listener_probe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "yaml/reader.hpp"

namespace listener {
namespace {

namespace asio = boost::asio;

ProbeEntry loopback(std::uint16_t port, Transport transport) {
  return ProbeEntry{"mixed", port, asio::ip::make_address("127.0.0.1"), transport};
}

TEST(ListenerProbeTest, HeldTcpPortIsAConflictAndAFreeOneIsAvailable) {
  asio::io_context io;
  asio::ip::tcp::acceptor foreign(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::uint16_t held = foreign.local_endpoint().port();
  auto outcome = probe_bindings({loopback(held, Transport::Tcp), loopback(held, Transport::Udp)});
  ASSERT_TRUE(std::holds_alternative<Conflict>(outcome));
  EXPECT_EQ(std::get<Conflict>(outcome).port, held);
  EXPECT_EQ(std::get<Conflict>(outcome).transport, Transport::Tcp);
  foreign.close();
  EXPECT_TRUE(std::holds_alternative<Available>(
      probe_bindings({loopback(held, Transport::Tcp), loopback(held, Transport::Udp)})));
}

TEST(ListenerProbeTest, AddressOfNoInterfaceIsInvalid) {
  auto outcome = probe_bindings({ProbeEntry{"mixed", 7897, asio::ip::make_address("203.0.113.7"), Transport::Tcp}});
  ASSERT_TRUE(std::holds_alternative<Invalid>(outcome));
  EXPECT_EQ(std::get<Invalid>(outcome).message.rfind("mixed cannot listen on 203.0.113.7:7897 over TCP: ", 0), 0u);
}

TEST(ListenerProbeTest, OccupiedPortsTakeOtherListenersControllerAndClientPorts) {
  auto clash = yaml::parse(
                   "mixed-port: 7897\nsocks-port: '+7898'\nport: 7899\nredir-port: abc\ntproxy-port: 70000\n"
                   "external-controller: 127.0.0.1:9097\n")
                   ->as_mapping();
  IKestrin settings;
  settings.kestrin_port = 7001;
  EXPECT_EQ(occupied_ports(clash, settings), (std::set<std::uint16_t>{7001, 7898, 7899, 9097}));
}

}  // namespace
}  // namespace listener
