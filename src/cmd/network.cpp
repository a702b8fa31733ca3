/*
 * Turns the bytes of a host name into valid UTF-8 text and builds the front end's list of network
 * interfaces from two platform queries. host_name_text steps through the bytes with utf8_length,
 * copying valid sequences and escaping other bytes. network_interfaces_info keeps the interfaces
 * found by both queries and moves each one into its view.
 */
#include "cmd/network.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/network_info.hpp"

namespace cmd {
namespace {

// The length of the UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  // The smallest code point that needs n bytes, used to refuse overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80.
  std::uint32_t min = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte. For n = 3 the mask is 0x7F >> 3 = 0x0F, so E2 gives
  // 2.
  std::uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

ipc::NetworkInterfaceView view_of(platform::InterfaceInfo info) {
  ipc::NetworkInterfaceView view{std::move(info.name), {}, std::move(info.mac)};
  for (auto& address : info.addresses) view.addr.push_back({address.v6, ipc::IpAddress{std::move(address.ip)}});
  return view;
}

}  // namespace

std::string host_name_text(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = utf8_length(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // Skips a single byte, so a valid sequence right after a bad byte is still copied: the bytes
    // 61 FF 62 become a\xffb.
    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[i]));
    ++i;
  }
  return out;
}

Result<std::vector<ipc::NetworkInterfaceView>> network_interfaces_info() {
  const std::vector<std::string> names = platform::interface_names();
  QN_TRY(auto interfaces, platform::interface_addresses());
  std::vector<ipc::NetworkInterfaceView> out;
  for (auto& info : interfaces) {
    if (std::find(names.begin(), names.end(), info.name) == names.end()) continue;
    out.push_back(view_of(std::move(info)));
  }
  return out;
}

}  // namespace cmd
