#include "view_fixture.hpp"

#include <iterator>
#include <vector>

#include <fmt/format.h>

namespace {

constexpr std::size_t kProviders = 4;
constexpr std::size_t kListedPerGroup = 30;
constexpr const char* kProviderNames[kProviders] = {"sub-a", "sub-b", "sub-c", "sub-d"};

struct ProxyEntry {
  std::string name;
  const char* config_type;  // ss, vmess, trojan
  const char* api_type;     // Shadowsocks, Vmess, Trojan
};

ProxyEntry entry(std::string name, std::size_t index) {
  switch (index % 3) {
    case 0:
      return {std::move(name), "ss", "Shadowsocks"};
    case 1:
      return {std::move(name), "vmess", "Vmess"};
    default:
      return {std::move(name), "trojan", "Trojan"};
  }
}

struct Layout {
  std::vector<ProxyEntry> core;
  std::vector<std::vector<ProxyEntry>> providers;
  std::vector<std::vector<std::string>> members;  // per group, as the core lists them
  std::size_t groups() const { return members.size(); }
};

std::string group_name(std::size_t g) { return fmt::format("group-{:03}", g); }
bool includes_all(std::size_t g) { return g % 20 == 0; }
bool excludes_types(std::size_t g) { return g % 40 == 0; }
bool uses_provider(std::size_t g) { return !includes_all(g) && g % 5 == 0; }

Layout make_layout(std::size_t count, std::size_t groups) {
  Layout l;
  const std::size_t core = count / 2;
  const std::size_t per_provider = (count - core) / kProviders;
  for (std::size_t i = 0; i < core; ++i) l.core.push_back(entry(fmt::format("core-{:05}", i), i));
  l.providers.resize(kProviders);
  for (std::size_t p = 0; p < kProviders; ++p) {
    for (std::size_t j = 0; j < per_provider; ++j) {
      // Every tenth proxy of a provider is named like the one of the provider before it.
      const std::size_t owner = j % 10 == 0 && p > 0 ? p - 1 : p;
      l.providers[p].push_back(entry(fmt::format("{}-{:05}", kProviderNames[owner], j), j + p));
    }
  }
  for (std::size_t g = 0; g < groups; ++g) {
    std::vector<std::string> members;
    if (includes_all(g)) {
      for (const auto& e : l.core) members.push_back(e.name);
      for (const auto& provider : l.providers) {
        for (const auto& e : provider) {
          if (excludes_types(g) && (e.api_type[0] == 'V' || e.api_type[0] == 'T')) continue;
          members.push_back(e.name);
        }
      }
    } else {
      for (std::size_t k = 0; k < kListedPerGroup && !l.core.empty(); ++k) {
        members.push_back(l.core[(g * 37 + k * 101) % l.core.size()].name);
      }
      if (g > 0) members.push_back(group_name(g - 1));
      if (uses_provider(g)) {
        for (const auto& e : l.providers[g % kProviders]) members.push_back(e.name);
      }
    }
    l.members.push_back(std::move(members));
  }
  return l;
}

void append_history(std::string& out, std::size_t index, std::size_t length) {
  out += '[';
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), R"({{"time":"2026-02-28T15:{:02}:{:02}.123456789+08:00","delay":{}}})",
                   i % 60, index % 60, (index * 7 + i * 13) % 900);
  }
  out += ']';
}

void append_proxy_record(std::string& out, const ProxyEntry& e, std::size_t index, std::size_t history,
                         const char* provider) {
  out += R"({"alive":true,"dialer-proxy":"","extra":{"https://www.gstatic.com/generate_204":{"alive":true,"history":)";
  append_history(out, index, history);
  out += R"(}},"history":)";
  append_history(out, index, history);
  fmt::format_to(std::back_inserter(out),
                 R"(,"id":"6f1c2a9e-{:04x}-4b7e-9a51-0c3d5e7f{:04x}","interface":"","mptcp":false,)"
                 R"("name":"{}","provider-name":"{}","routing-mark":0,"smux":false,"tfo":false,)"
                 R"("type":"{}","udp":true,"uot":false,"xudp":true}})",
                 index & 0xffff, (index >> 16) & 0xffff, e.name, provider, e.api_type);
}

void append_group_record(std::string& out, std::size_t g, const std::vector<std::string>& members) {
  out += R"({"all":[)";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), R"("{}")", members[i]);
  }
  fmt::format_to(std::back_inserter(out),
                 R"(],"alive":true,"dialer-proxy":"","extra":{{}},"hidden":false,"history":[],"icon":"",)"
                 R"("interface":"","mptcp":false,"name":"{0}","now":"{1}","routing-mark":0,"smux":false,)"
                 R"("tfo":false,"type":"Selector","udp":true,"uot":false,"xudp":false}})",
                 group_name(g), members.empty() ? "COMPATIBLE" : members.front());
}

// /proxies: every proxy and group by name; a provider proxy named like an
// earlier one replaces it, as in the core.
std::string proxies_reply(const Layout& l, std::size_t history) {
  std::map<std::string, std::string> records;
  std::size_t index = 0;
  for (const auto& e : l.core) append_proxy_record(records[e.name], e, index++, history, "");
  for (std::size_t p = 0; p < kProviders; ++p) {
    for (const auto& e : l.providers[p]) {
      std::string& text = records[e.name];
      text.clear();
      append_proxy_record(text, e, index++, history, kProviderNames[p]);
    }
  }
  for (std::size_t g = 0; g < l.groups(); ++g) append_group_record(records[group_name(g)], g, l.members[g]);
  std::string out = R"({"proxies":{)";
  bool first = true;
  for (const auto& [name, text] : records) {
    if (!first) out += ',';
    first = false;
    fmt::format_to(std::back_inserter(out), R"("{}":{})", name, text);
  }
  return out + "}}";
}

std::string providers_reply(const Layout& l, std::size_t history) {
  std::string out = R"({"providers":{"default":{"name":"default","type":"Proxy","vehicleType":"Compatible",)"
                    R"("proxies":[],"testUrl":"","expectedStatus":"*","updatedAt":"0001-01-01T00:00:00Z"})";
  std::size_t index = l.core.size();
  for (std::size_t p = 0; p < kProviders; ++p) {
    fmt::format_to(std::back_inserter(out), R"(,"{0}":{{"name":"{0}","type":"Proxy","vehicleType":"File","proxies":[)",
                   kProviderNames[p]);
    for (std::size_t j = 0; j < l.providers[p].size(); ++j) {
      if (j > 0) out += ',';
      append_proxy_record(out, l.providers[p][j], index++, history, kProviderNames[p]);
    }
    out += R"(],"testUrl":"","expectedStatus":"*","updatedAt":"2026-02-28T15:00:00.123456789+08:00"})";
  }
  return out + "}}";
}

void append_proxy_line(std::string& out, const ProxyEntry& e) {
  fmt::format_to(std::back_inserter(out), "  - {{name: {}, type: {}, server: 127.0.0.1, port: 443", e.name,
                 e.config_type);
  if (e.config_type[0] == 's') out += ", cipher: aes-128-gcm, password: x}\n";
  if (e.config_type[0] == 'v') out += ", uuid: 2b0e1b7e-8f5d-4a35-9d4b-8a7d0c9b1f00, alterId: 0, cipher: auto}\n";
  if (e.config_type[0] == 't') out += ", password: p}\n";
}

std::string config_yaml(const Layout& l) {
  std::string out = "log-level: warning\nproxies:\n";
  for (const auto& e : l.core) append_proxy_line(out, e);
  out += "proxy-providers:\n";
  for (const char* name : kProviderNames)
    fmt::format_to(std::back_inserter(out), "  {0}: {{type: file, path: ./{0}.yaml}}\n", name);
  out += "proxy-groups:\n";
  for (std::size_t g = 0; g < l.groups(); ++g) {
    fmt::format_to(std::back_inserter(out), "  - {{name: {}, type: select", group_name(g));
    if (includes_all(g)) {
      out += ", include-all: true";
      if (excludes_types(g)) out += ", exclude-type: Vmess|trojan";
    } else {
      out += ", proxies: [";
      const auto& members = l.members[g];
      const std::size_t listed = members.size() - (uses_provider(g) ? l.providers[g % kProviders].size() : 0);
      for (std::size_t i = 0; i < listed; ++i) out += (i > 0 ? ", " : "") + members[i];
      out += "]";
      if (uses_provider(g)) fmt::format_to(std::back_inserter(out), ", use: [{}]", kProviderNames[g % kProviders]);
    }
    out += "}\n";
  }
  return out + "rules:\n  - MATCH,DIRECT\n";
}

}  // namespace

ViewFixture make_view_fixture(std::size_t proxies, std::size_t history_length, std::size_t groups) {
  const Layout l = make_layout(proxies, groups);
  ViewFixture f;
  f.config_yaml = config_yaml(l);
  for (std::size_t p = 0; p < kProviders; ++p) {
    std::string text = "proxies:\n";
    for (const auto& e : l.providers[p]) append_proxy_line(text, e);
    f.provider_files[fmt::format("{}.yaml", kProviderNames[p])] = std::move(text);
  }
  f.proxies_reply = proxies_reply(l, history_length);
  f.providers_reply = providers_reply(l, history_length);
  return f;
}
