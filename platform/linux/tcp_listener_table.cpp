#include "platform/tcp_listener_table.hpp"

#include <arpa/inet.h>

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

// The LISTEN rows of /proc/net/tcp or tcp6 as the table's bytes.
std::optional<std::vector<std::byte>> read_table(TcpTableFamily family, std::uint32_t& failure) {
  const char* path = family == TcpTableFamily::V4 ? "/proc/net/tcp" : "/proc/net/tcp6";
  const std::size_t words = family == TcpTableFamily::V4 ? 1 : 4;
  std::ifstream in(path);
  if (!in) {
    failure = errno == EACCES ? kErrorAccessDenied : kErrorFileNotFound;
    return std::nullopt;
  }
  std::vector<std::byte> rows;
  std::uint32_t count = 0;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state) || state != kProcListenState) continue;
    auto listener = parse_local(local, words);
    if (!listener) continue;
    put_row(rows, *listener, family);
    ++count;
  }
  std::vector<std::byte> table;
  put_word(table, count);
  table.insert(table.end(), rows.begin(), rows.end());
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
