/*
 * Writes a large YAML proxy subscription as text for tests. A Writer appends the sections to one
 * string in a fixed order, with the random parts drawn from a generator seeded by the shape. Proxy
 * names depend on the index alone, so the groups can list proxies again without a table of what
 * was written. scaled_subscription() sizes a shape, generates its text once and hands out the
 * stored string afterwards.
 */
#include "yaml/testing/subscription_generator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

namespace yaml::testing {

namespace {

constexpr std::array<std::string_view, 8> kRegions = {"🇭🇰 香港", "🇯🇵 日本", "🇺🇸 美国", "🇸🇬 新加坡",
                                                      "🇹🇼 台湾", "🇰🇷 韩国", "🇬🇧 英国", "🇩🇪 德国"};
constexpr std::array<std::string_view, 4> kLines = {"IEPL", "IPLC", "BGP", "直连"};
constexpr std::array<std::string_view, 6> kCiphers = {
    "aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "2022-blake3-aes-128-gcm", "xchacha20-ietf-poly1305",
    "rc4-md5"};
constexpr std::array<std::string_view, 8> kRuleTypes = {"DOMAIN-SUFFIX", "DOMAIN",  "DOMAIN-KEYWORD", "IP-CIDR",
                                                        "IP-CIDR6",      "GEOSITE", "DST-PORT",       "PROCESS-NAME"};
// Besides DIRECT and REJECT, these are names of groups that groups() writes out by hand; a rename
// has to be made in both places, and in the last lines of rules().
constexpr std::array<std::string_view, 6> kTargets = {"🚀 节点选择", "DIRECT",     "REJECT",
                                                      "🎯 全球直连", "📹 油管视频", "Proxy"};

class Writer {
 public:
  explicit Writer(const SubscriptionShape& shape) : shape_(shape), rng_(shape.seed) {}

  // Moves out_ into the result, so a Writer is good for one run. proxies() and rules() draw from
  // the same rng_, so one draw more in the first changes the rules that follow.
  std::string run() {
    // A rough size to spare regrowth: the default shape reserves 3000 * 260 + 50000 * 48 + 16384 =
    // 3,196,384 bytes.
    out_.reserve(shape_.proxies * 260 + shape_.rules * 48 + 16384);
    settings();
    dns();
    tun_and_sniffer();
    proxies();
    groups();
    rule_providers();
    rules();
    return std::move(out_);
  }

 private:
  // Gives 0 to n - 1; n must not be zero.
  std::uint32_t pick(std::uint32_t n) { return rng_() % n; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& from) {
    return from[pick(std::uint32_t(N))];
  }
  std::string hex(std::size_t digits) {
    std::string s;
    for (std::size_t i = 0; i < digits; ++i) s += "0123456789abcdef"[pick(16)];
    return s;
  }
  // Has the 8-4-4-4-12 layout of a version 4 UUID: the fixed 4 is the version digit and the fixed
  // a a valid variant digit.
  std::string uuid() { return fmt::format("{}-{}-4{}-a{}-{}", hex(8), hex(4), hex(3), hex(3), hex(12)); }
  // Takes no random draw, so group_members() gets the same name for an index as proxies() did. The
  // region changes with each index and the line every eight: 9 gives 🇯🇵 日本 09 | IPLC.
  std::string name(std::size_t i) const {
    return fmt::format("{} {:02} | {}", kRegions[i % kRegions.size()], i, kLines[(i / 8) % kLines.size()]);
  }
  std::string server(std::size_t i) { return fmt::format("node{}.{}.example.net", i, hex(6)); }
  std::uint32_t port() { return 1000 + pick(64000); }

  void settings() {
    // Appended as it stands, without fmt, so braces would need no doubling here. The quotes around
    // * matter: a bare * starts an alias in YAML.
    out_ +=
        "# generated subscription\n"
        "port: 7890\n"
        "socks-port: 7891\n"
        "mixed-port: 7897\n"
        "allow-lan: false\n"
        "bind-address: '*'\n"
        "mode: rule\n"
        "log-level: info\n"
        "ipv6: true\n"
        "unified-delay: true\n"
        "tcp-concurrent: true\n"
        "external-controller: 127.0.0.1:9097\n"
        "secret: ''\n"
        "keep-alive-interval: 15\n"
        "global-client-fingerprint: chrome\n"
        "profile:\n"
        "  store-selected: true\n"
        "  store-fake-ip: true\n"
        "geox-url:\n"
        "  geoip: https://cdn.example.org/geoip.dat\n"
        "  mmdb: https://cdn.example.org/country.mmdb\n"
        "hosts:\n"
        "  'router.local': 192.168.1.1\n"
        "  'dns.example': [1.1.1.1, 8.8.8.8]\n";
  }

  void dns() {
    out_ +=
        "dns:\n"
        "  enable: true\n"
        "  ipv6: false\n"
        "  listen: 0.0.0.0:1053\n"
        "  enhanced-mode: fake-ip\n"
        "  fake-ip-range: 198.18.0.1/16\n"
        "  fake-ip-filter:\n"
        "    - '*.lan'\n"
        "    - '+.local'\n"
        "    - localhost.ptlogin2.qq.com\n"
        "  default-nameserver: [223.5.5.5, 119.29.29.29]\n"
        "  nameserver:\n"
        "    - https://doh.pub/dns-query\n"
        "    - tls://dns.alidns.com\n"
        "  fallback:\n"
        "    - https://1.1.1.1/dns-query#Proxy\n"
        "  fallback-filter:\n"
        "    geoip: true\n"
        "    geoip-code: CN\n"
        "    ipcidr: [240.0.0.0/4, 0.0.0.0/32]\n"
        "  nameserver-policy:\n"
        "    'geosite:cn,private': [https://doh.pub/dns-query]\n"
        "    '+.example.com': '10.0.0.53'\n";
  }

  void tun_and_sniffer() {
    out_ +=
        "tun:\n"
        "  enable: false\n"
        "  stack: gvisor\n"
        "  auto-route: true\n"
        "  auto-detect-interface: true\n"
        "  dns-hijack: ['any:53', 'tcp://any:53']\n"
        "  mtu: 9000\n"
        "sniffer:\n"
        "  enable: true\n"
        "  sniff:\n"
        "    HTTP:\n"
        "      ports: [80, 8080-8880]\n"
        "      override-destination: true\n"
        "    TLS:\n"
        "      ports: [443, 8443]\n"
        "  skip-domain: ['Mijia Cloud', '+.push.apple.com']\n";
  }

  void proxies() {
    out_ += "proxies:\n";
    for (std::size_t i = 0; i < shape_.proxies; ++i) {
      // Nine layouts in turn; the default 3000 proxies give 334 of each of the first three and 333
      // of each of the others. In the format strings {{ and }} stand for single braces, which open
      // and close the flow mappings.
      switch (i % 9) {
        case 0:
          out_ += fmt::format(
              "  - {{name: \"{}\", type: ss, server: {}, port: {}, cipher: {}, password: \"{}\", "
              "udp: true}}\n",
              name(i), server(i), port(), pick(kCiphers), pick(1000000));
          break;
        case 1:
          out_ += fmt::format(
              "  - {{name: '{}', type: vmess, server: {}, port: {}, uuid: {}, alterId: 0, cipher: "
              "auto, tls: true, "
              "skip-cert-verify: false, network: ws, ws-opts: {{path: /ray{}, headers: {{Host: "
              "cdn{}.example.com}}}}}}\n",
              name(i), server(i), port(), uuid(), pick(100), i);
          break;
        case 2:
          out_ += fmt::format(
              "  - name: {}\n    type: trojan\n    server: {}\n    port: 443\n    password: {}\n   "
              " sni: {}\n"
              "    alpn:\n      - h2\n      - http/1.1\n    skip-cert-verify: true\n",
              name(i), server(i), uuid(), server(i));
          break;
        case 3:
          // short-id is padded to eight digits and quoted: 42 becomes '00000042', whose zeros an
          // integer would lose.
          out_ += fmt::format(
              "  - name: {}\n    type: vless\n    server: {}\n    port: 443\n    uuid: {}\n    "
              "network: tcp\n"
              "    tls: true\n    udp: true\n    flow: xtls-rprx-vision\n    servername: "
              "www.microsoft.com\n"
              "    reality-opts:\n      public-key: {}\n      short-id: '{:08}'\n    "
              "client-fingerprint: chrome\n",
              name(i), server(i), uuid(), hex(43), pick(100000000));
          break;
        case 4:
          out_ += fmt::format(
              "  - {{name: \"{}\", type: hysteria2, server: {}, port: {}, password: '{}', up: '30 "
              "Mbps', "
              "down: '200 Mbps', sni: bing.com, skip-cert-verify: true}}\n",
              name(i), server(i), port(), pick(100000));
          break;
        case 5:
          out_ += fmt::format(
              "  - {{name: \"{}\", type: tuic, server: {}, port: {}, uuid: {}, password: {}, alpn: "
              "[h3], "
              "congestion-controller: bbr, reduce-rtt: true}}\n",
              name(i), server(i), port(), uuid(), hex(16));
          break;
        case 6:
          out_ += fmt::format(
              "  - name: {}\n    type: wireguard\n    server: 162.159.{}.{}\n    port: 2408\n    "
              "ip: 172.16.0.2\n"
              "    ipv6: fd01:5ca1:ab1e::1\n    private-key: {}=\n    public-key: {}=\n    mtu: "
              "1280\n"
              "    reserved: [{}, {}, {}]\n    udp: true\n",
              name(i), pick(255), pick(255), hex(43), hex(43), pick(256), pick(256), pick(256));
          break;
        case 7:
          // ~ reads as null and '' as an empty string, so one proxy holds both kinds of blank
          // value.
          out_ += fmt::format(
              "  - {{name: \"{}\", type: ssr, server: {}, port: {}, cipher: chacha20-ietf, "
              "password: {}, "
              "obfs: tls1.2_ticket_auth, protocol: auth_aes128_md5, obfs-param: ~, protocol-param: "
              "''}}\n",
              name(i), server(i), port(), hex(10));
          break;
        default:
          out_ += fmt::format(
              "  - name: {}\n    type: ss\n    server: {}\n    port: {}\n    cipher: aes-256-gcm\n "
              "   password: '{}'\n"
              "    plugin: obfs\n    plugin-opts:\n      mode: http\n      host: "
              "download.windowsupdate.com\n"
              "    smux:\n      enabled: false\n      max-streams: 0\n      ratio: 1.5\n",
              name(i), server(i), port(), hex(12));
          break;
      }
    }
  }

  // Indexes wrap past the last proxy. proxies must not be zero when there are groups;
  // scaled_shape() sees to that by allowing no more groups than proxies.
  void group_members(std::size_t first, std::size_t count) {
    out_ += "    proxies:\n";
    for (std::size_t k = 0; k < count; ++k) out_ += fmt::format("      - {}\n", name((first + k) % shape_.proxies));
  }

  void groups() {
    // The first group carries the anchor, which has to come before the aliases to it. The others
    // merge it and override what they name: 📹 油管视频 sets just its name and so takes type, url,
    // interval, lazy and proxies from the anchor.
    out_ +=
        "proxy-groups:\n"
        "  - &probe {name: 🚀 节点选择, type: select, url: 'https://www.gstatic.com/generate_204', "
        "interval: 300, "
        "lazy: true, proxies: [♻️ 自动选择, DIRECT]}\n"
        "  - {<<: *probe, name: ♻️ 自动选择, type: url-test, tolerance: 50, proxies: "
        "[DIRECT]}\n"
        "  - {<<: *probe, name: 🎯 全球直连, proxies: [DIRECT, 🚀 节点选择]}\n"
        "  - {<<: *probe, name: 📹 油管视频}\n"
        "  - {<<: *probe, name: Proxy}\n";
    constexpr std::array<std::string_view, 4> kKinds = {"select", "url-test", "fallback", "load-balance"};
    // The + 1 makes the groups cover every proxy despite the rounding down. With 3000 proxies and
    // 24 groups each has 126 members; the last starts at 23 * 126 = 2898, so it takes 102 up to
    // 2999 and wraps to 0 through 23.
    std::size_t per_group = shape_.proxies / (shape_.groups == 0 ? 1 : shape_.groups) + 1;
    for (std::size_t g = 0; g < shape_.groups; ++g) {
      out_ += fmt::format("  - name: {} 分组 {}\n    type: {}\n", kRegions[g % kRegions.size()], g, kKinds[g % 4]);
      if (g % 4 != 0) out_ += "    url: https://cp.cloudflare.com/generate_204\n    interval: 600\n";
      if (g % 4 == 3) out_ += "    strategy: consistent-hashing\n";
      group_members(g * per_group, per_group);
    }
  }

  void rule_providers() {
    out_ += "rule-providers:\n";
    for (std::string_view set : {"reject", "direct", "proxy", "gfw", "telegramcidr", "applications"}) {
      out_ += fmt::format(
          "  {0}:\n    type: http\n    behavior: {1}\n    url: https://rules.example.org/{0}.txt\n"
          "    path: ./ruleset/{0}.yaml\n    interval: 86400\n",
          set, set == "telegramcidr" ? "ipcidr" : "domain");
    }
  }

  void rules() {
    out_ += "rules:\n";
    // Leaves room for the three fixed rules at the end, so the total is shape_.rules; below three,
    // those three are still written. The test adds to i because rules - 3 would wrap round for an
    // unsigned count under three.
    for (std::size_t i = 0; i + 3 < shape_.rules; ++i) {
      std::string_view type = pick(kRuleTypes);
      std::string_view target = pick(kTargets);
      if (type == "IP-CIDR") {
        out_ += fmt::format("  - IP-CIDR,{}.{}.{}.0/24,{},no-resolve\n", pick(224), pick(256), pick(256), target);
      } else if (type == "IP-CIDR6") {
        out_ += fmt::format("  - 'IP-CIDR6,2001:{}::/32,{}'\n", hex(4), target);
      } else if (type == "DST-PORT") {
        out_ += fmt::format("  - DST-PORT,{},{}\n", port(), target);
      } else if (type == "PROCESS-NAME") {
        out_ += fmt::format("  - PROCESS-NAME,app{}.exe,{}\n", i, target);
      } else {
        // Serves the domain types and GEOSITE alike. The index makes each host distinct even when
        // the hex repeats.
        out_ += fmt::format("  - {},site{}-{}.example.com,{}\n", type, i, hex(4), target);
      }
    }
    out_ += "  - RULE-SET,reject,REJECT\n  - GEOIP,CN,🎯 全球直连\n  - MATCH,🚀 节点选择\n";
  }

  const SubscriptionShape& shape_;
  std::mt19937 rng_;
  std::string out_;
};

}  // namespace

std::string generate_subscription(const SubscriptionShape& shape) { return Writer(shape).run(); }

SubscriptionShape scaled_shape(std::size_t proxies) {
  SubscriptionShape shape;
  // Must run before shape.proxies changes, as it divides by the default. Multiplying first keeps
  // the precision: 100 proxies give 100 * 50000 / 3000 = 1666 rules, where dividing first would
  // give 1600.
  shape.rules = proxies * shape.rules / shape.proxies;
  shape.groups = std::min(shape.groups, proxies);
  shape.proxies = proxies;
  return shape;
}

const std::string& scaled_subscription(std::size_t proxies) {
  static std::mutex lock;
  static std::map<std::size_t, std::string> made;
  // Held while generating too, so a second caller for the same size waits and finds the text
  // ready.
  std::lock_guard guard(lock);
  // Map nodes stay put when others are added, and none is erased, so the reference returned
  // remains valid after the lock is released.
  auto [at, fresh] = made.try_emplace(proxies);
  if (fresh) at->second = generate_subscription(scaled_shape(proxies));
  return at->second;
}

}  // namespace yaml::testing
