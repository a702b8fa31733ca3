#include "core/listener/listener_probe.hpp"

#include <chrono>
#include <memory>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <fmt/format.h>

#include "logging/log.hpp"

namespace listener {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::network";
namespace asio = boost::asio;
using boost::system::error_code;

std::string endpoint_text(const asio::ip::address& address) {
  return address.is_v6() ? fmt::format("[{}]", address.to_string()) : address.to_string();
}

// Opens and binds one entry; the socket stays in `held` until the probe ends.
error_code bind_entry(asio::io_context& io, const ProbeEntry& entry, std::vector<std::shared_ptr<void>>& held) {
  error_code ec;
  if (entry.transport == Transport::Tcp) {
    auto socket = std::make_shared<asio::ip::tcp::acceptor>(io);
    asio::ip::tcp::endpoint endpoint(entry.address, entry.port);
    socket->open(endpoint.protocol(), ec);
    if (ec) return ec;
    if (entry.address.is_v6()) socket->set_option(asio::ip::v6_only(true), ec);
    socket->set_option(asio::socket_base::reuse_address(false), ec);
    socket->bind(endpoint, ec);
    if (!ec) socket->listen(1, ec);
    held.push_back(socket);
    return ec;
  }
  auto socket = std::make_shared<asio::ip::udp::socket>(io);
  asio::ip::udp::endpoint endpoint(entry.address, entry.port);
  socket->open(endpoint.protocol(), ec);
  if (ec) return ec;
  if (entry.address.is_v6()) socket->set_option(asio::ip::v6_only(true), ec);
  socket->set_option(asio::socket_base::reuse_address(false), ec);
  socket->bind(endpoint, ec);
  held.push_back(socket);
  return ec;
}

// Something holds the address but may not be serving: a refused connection
// within 200 ms means nobody listens there.
bool nothing_answers(const ProbeEntry& entry) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  error_code result = asio::error::would_block;
  socket.async_connect(asio::ip::tcp::endpoint(entry.address, entry.port), [&](error_code ec) { result = ec; });
  io.run_for(std::chrono::milliseconds(200));
  return result == asio::error::connection_refused;
}

}  // namespace

std::string_view transport_name(Transport transport) { return transport == Transport::Tcp ? "TCP" : "UDP"; }

ListenerProbeOutcome probe_bindings(const std::vector<ProbeEntry>& entries) {
  asio::io_context io;
  std::vector<std::shared_ptr<void>> held;
  for (const auto& entry : entries) {
    error_code ec = bind_entry(io, entry, held);
    if (!ec) continue;
    std::string where = fmt::format("{}:{}", endpoint_text(entry.address), entry.port);
    std::string_view transport = transport_name(entry.transport);
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
      bool specific = entry.transport == Transport::Tcp && !entry.address.is_unspecified();
      if (specific && nothing_answers(entry)) {
        QN_LOG_INFO(LogCategory::Network,
                    "{} {} could not bind {} ({}), but nothing answers there; treating it as free", entry.label,
                    transport, where, ec.message());
        continue;
      }
      QN_LOG_WARN(LogCategory::Network, "{} {} cannot claim {} over {}: {}", entry.label, transport, where, transport,
                  ec.message());
      return Conflict{entry.port, entry.transport};
    }
    if (ec == asio::error::address_family_not_supported || ec == asio::error::invalid_argument ||
        ec == asio::error::operation_not_supported || ec.value() == EADDRNOTAVAIL) {
      return Invalid{fmt::format("{} cannot listen on {} over {}: {}", entry.label, where, transport, ec.message())};
    }
    return Indeterminate{
        fmt::format("unable to verify {} on {} over {}: {}", entry.label, where, transport, ec.message())};
  }
  return Available{};
}

}  // namespace listener
