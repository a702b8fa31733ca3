/*
 * Builds the JSON text by appending to one string: ten groups first, then the proxies, all as keys
 * of one object. Every value follows from an index, so equal arguments give equal bytes. Group
 * members and proxy keys share the node-{:05} format, which makes the names match.
 */
#include "proxies_reply.hpp"

#include <fmt/format.h>

namespace {

constexpr const char* kTypes[] = {"Shadowsocks", "Vmess", "Trojan", "Hysteria2", "Vless"};

// Delays run from 40 to 939: index 3, entry 2 gives 40 + (21 + 26) % 900 = 87, at 15:02:03.
void append_history(std::string& out, std::size_t index, std::size_t length) {
  out += '[';
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), R"({{"time":"2025-02-28T15:{:02}:{:02}.123456789+08:00","delay":{}}})",
                   i % 60, index % 60, 40 + (index * 7 + i * 13) % 900);
  }
  out += ']';
}

void append_proxy(std::string& out, std::size_t index, std::size_t history_length) {
  const std::string name = fmt::format("node-{:05}", index);
  fmt::format_to(
      std::back_inserter(out),
      R"("{0}":{{"alive":true,"dialer-proxy":"","extra":{{"https://www.gstatic.com/generate_204":{{"alive":true,"history":)",
      name);
  append_history(out, index, history_length);
  // A plain append, not a format string, so both braces are written: they close the test URL's
  // object, then extra.
  out += R"(}},"history":)";
  append_history(out, index, history_length);
  fmt::format_to(std::back_inserter(out),
                 R"(,"id":"6f1c2a9e-{:04x}-4b7e-9a51-0c3d5e7f9a{:02x}","interface":"","mptcp":false,)"
                 R"("name":"{}","provider-name":"","routing-mark":0,"smux":false,"tfo":false,)"
                 R"("type":"{}","udp":true,"uot":false,"xudp":true}})",
                 index & 0xffff, index & 0xff, name, kTypes[index % 5]);
}

void append_group(std::string& out, std::size_t group, std::size_t count) {
  fmt::format_to(std::back_inserter(out), R"("group-{0}":{{"all":[)", group);
  // The step equals the number of groups, so a node is listed by one group: with count 25, group 3
  // lists 3, 13 and 23.
  for (std::size_t i = group; i < count; i += 10) {
    if (i > group) out += ',';
    fmt::format_to(std::back_inserter(out), R"("node-{:05}")", i);
  }
  fmt::format_to(std::back_inserter(out),
                 R"(],"alive":true,"dialer-proxy":"","extra":{{}},"hidden":false,"history":[],)"
                 R"("icon":"","interface":"","mptcp":false,"name":"group-{0}","now":"node-{0:05}",)"
                 R"("routing-mark":0,"smux":false,"tfo":false,"type":"Selector","udp":true,)"
                 R"("uot":false,"xudp":false}})",
                 group);
}

}  // namespace

std::string make_proxies_reply(std::size_t count, std::size_t history_length) {
  std::string out = R"({"proxies":{)";
  for (std::size_t g = 0; g < 10; ++g) {
    append_group(out, g, count);
    // The tenth group gets a comma too, as a proxy follows it; count must be at least 1.
    out += ',';
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    append_proxy(out, i, history_length);
  }
  out += "}}\n";
  return out;
}
