#include "platform/tcp_listener_table.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_error.hpp"

namespace platform {
namespace {

constexpr std::uint32_t kListenState = 2;  // MIB_TCP_STATE_LISTEN
constexpr std::string_view kProcListenState = "0A";

struct Listener {
  std::array<std::byte, 16> address{};
  std::uint16_t port = 0;
};

std::optional<std::uint32_t> hex_word(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (digit < 0 || digit > 15) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// "0100007F:1F90": the address words as the kernel keeps them (so their
// bytes are already in network order), the port as a number.
std::optional<Listener> parse_local(std::string_view field, std::size_t words) {
  std::size_t colon = field.find(':');
  if (colon != words * 8) return std::nullopt;
  Listener listener;
  for (std::size_t i = 0; i < words; ++i) {
    auto word = hex_word(field.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(listener.address.data() + i * 4, &*word, 4);
  }
  auto port = hex_word("0000" + std::string(field.substr(colon + 1)));
  if (!port || *port > 0xFFFF) return std::nullopt;
  listener.port = static_cast<std::uint16_t>(*port);
  return listener;
}

void put_word(std::vector<std::byte>& out, std::uint32_t value) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + 4);
}

void put_port(std::vector<std::byte>& out, std::uint16_t port) {
  std::uint32_t field = 0;
  std::uint16_t network = htons(port);
  std::memcpy(&field, &network, 2);
  put_word(out, field);
}

void put_row(std::vector<std::byte>& out, const Listener& listener, TcpTableFamily family) {
  // The owning process is not looked up here: nothing on this platform
  // reads it.
  if (family == TcpTableFamily::V4) {
    put_word(out, kListenState);
    out.insert(out.end(), listener.address.begin(), listener.address.begin() + 4);
    put_port(out, listener.port);
    put_word(out, 0);
    put_word(out, 0);
    put_word(out, 0);
    return;
  }
  out.insert(out.end(), listener.address.begin(), listener.address.end());
  put_word(out, 0);
  put_port(out, listener.port);
  out.insert(out.end(), 16, std::byte{0});
  put_word(out, 0);
  put_word(out, 0);
  put_word(out, kListenState);
  put_word(out, 0);
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The listeners as the kernel's socket diagnostics hand them out: asked for
// the LISTEN state only, it walks just its table of listeners, where
// /proc/net/tcp walks every connection slot of the machine (milliseconds
// on a large host). Nothing when such a socket cannot be opened here.
std::optional<std::vector<Listener>> diagnosed_listeners(TcpTableFamily family) {
  Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (socket.fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof(ask);
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = family == TcpTableFamily::V4 ? AF_INET : AF_INET6;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_LISTEN;
  if (::send(socket.fd, &ask, sizeof(ask), 0) != static_cast<ssize_t>(sizeof(ask))) return std::nullopt;

  std::vector<Listener> listeners;
  alignas(nlmsghdr) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    auto left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) return listeners;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      const auto* socket_info = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      Listener listener;
      std::memcpy(listener.address.data(), socket_info->id.idiag_src, listener.address.size());
      listener.port = ntohs(socket_info->id.idiag_sport);
      listeners.push_back(listener);
    }
  }
}

// The LISTEN rows of /proc/net/tcp or tcp6.
std::optional<std::vector<Listener>> proc_listeners(TcpTableFamily family, std::uint32_t& failure) {
  const char* path = family == TcpTableFamily::V4 ? "/proc/net/tcp" : "/proc/net/tcp6";
  const std::size_t words = family == TcpTableFamily::V4 ? 1 : 4;
  std::ifstream in(path);
  if (!in) {
    failure = errno == EACCES ? kErrorAccessDenied : kErrorFileNotFound;
    return std::nullopt;
  }
  std::vector<Listener> listeners;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || state != kProcListenState) continue;
    if (auto listener = parse_local(local, words)) listeners.push_back(*listener);
  }
  return listeners;
}

// The listeners as the table's bytes.
std::optional<std::vector<std::byte>> read_table(TcpTableFamily family, std::uint32_t& failure) {
  std::optional<std::vector<Listener>> listeners = diagnosed_listeners(family);
  if (!listeners) listeners = proc_listeners(family, failure);
  if (!listeners) return std::nullopt;
  std::vector<std::byte> table;
  put_word(table, static_cast<std::uint32_t>(listeners->size()));
  for (const Listener& listener : *listeners) put_row(table, listener, family);
  return table;
}

}  // namespace

std::uint32_t get_extended_tcp_table(std::byte* buffer, std::uint32_t& size, TcpTableFamily family) {
  std::uint32_t failure = 0;
  auto table = read_table(family, failure);
  if (!table) return failure;
  const auto needed = static_cast<std::uint32_t>(table->size());
  if (buffer == nullptr || size < needed) {
    size = needed;
    return kErrorInsufficientBuffer;
  }
  std::memcpy(buffer, table->data(), needed);
  size = needed;
  return 0;
}

}  // namespace platform
