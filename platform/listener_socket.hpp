#pragma once

#include <chrono>
#include <cstdint>

#include <boost/asio/ip/address.hpp>

#include "error/result.hpp"

// Sockets that claim a listener address for exclusive use, the way the core
// will claim it, and a bounded connect to see whether anyone serves there.
// Failures carry the Windows Sockets code (platform::SystemError) and the
// system's text of the error as their message.
namespace platform {

inline constexpr std::uint32_t kWsaAccessDenied = 10013;     // WSAEACCES
inline constexpr std::uint32_t kWsaInvalidArgument = 10022;  // WSAEINVAL
inline constexpr std::uint32_t kWsaAddressFamilyNotSupported = 10047;
inline constexpr std::uint32_t kWsaAddressInUse = 10048;         // WSAEADDRINUSE
inline constexpr std::uint32_t kWsaAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr std::uint32_t kWsaTimedOut = 10060;             // WSAETIMEDOUT
inline constexpr std::uint32_t kWsaConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr std::uint32_t kErrorCallNotImplemented = 120;
inline constexpr std::uint32_t kErrorNegativeSeek = 131;

enum class SocketTransport { Tcp, Udp };

// An open socket; closed when destroyed.
class ExclusiveSocket {
 public:
  explicit ExclusiveSocket(std::intptr_t handle) : handle_(handle) {}
  ExclusiveSocket(ExclusiveSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  ExclusiveSocket& operator=(ExclusiveSocket&&) = delete;
  ExclusiveSocket(const ExclusiveSocket&) = delete;
  ExclusiveSocket& operator=(const ExclusiveSocket&) = delete;
  ~ExclusiveSocket();

 private:
  std::intptr_t handle_;
};

// A socket of the address's family (IPv6-only for IPv6), with address reuse
// off and exclusive address use on (SO_EXCLUSIVEADDRUSE on Windows; here TCP
// takes SO_REUSEADDR, which passes a TIME_WAIT but never a listener, and UDP
// takes nothing), bound to the address and port; TCP also listens with a
// backlog of 1.
Result<ExclusiveSocket> bind_exclusive(const boost::asio::ip::address& address, std::uint16_t port,
                                       SocketTransport transport);

// A TCP connection to the address and port, closed at once; fails with
// kWsaTimedOut when it is not made within `limit`.
Status connect_within(const boost::asio::ip::address& address, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace platform
