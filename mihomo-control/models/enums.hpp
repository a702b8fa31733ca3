#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "mihomo-control/models/closed_enum.hpp"
#include "mihomo-control/models/open_enum.hpp"

// The enumerations of the core's control API, with their spellings on the
// wire. Member names follow the front end's declarations; where the core
// spells a member differently the spelling table says so.
namespace mihomo {

struct ProxyTypeTraits {
  enum Kind : std::uint8_t {
    Direct,
    Reject,
    RejectDrop,
    Compatible,
    Pass,
    PassRule,
    Dns,
    Shadowsocks,
    ShadowsocksR,
    Snell,
    Socks5,
    Http,
    Vmess,
    Vless,
    Trojan,
    Hysteria,
    Hysteria2,
    WireGuard,
    Tuic,
    Ssh,
    Mieru,
    Masque,
    AnyTLS,
    Relay,
    Sudoku,
    TrustTunnel,
    OpenVPN,
    Tailscale,
    GostRelay,
    Selector,
    Fallback,
    URLTest,
    LoadBalance,
    Unknown
  };
  static constexpr std::string_view kName = "ProxyType";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {
      "Direct",   "Reject",      "RejectDrop",   "Compatible", "Pass",      "PassRule",
      "Dns",      "Shadowsocks", "ShadowsocksR", "Snell",      "Socks5",    "Http",
      "Vmess",    "Vless",       "Trojan",       "Hysteria",   "Hysteria2", "WireGuard",
      "Tuic",     "Ssh",         "Mieru",        "Masque",     "AnyTLS",    "Relay",
      "Sudoku",   "TrustTunnel", "OpenVPN",      "Tailscale",  "GostRelay", "Selector",
      "Fallback", "URLTest",     "LoadBalance"};
};
using ProxyType = OpenEnum<ProxyTypeTraits>;

struct RuleTypeTraits {
  enum Kind : std::uint8_t {
    Domain,
    DomainSuffix,
    DomainKeyword,
    DomainRegex,
    DomainWildcard,
    GeoSite,
    GeoIP,
    SrcGeoIP,
    IPASN,
    SrcIPASN,
    IPCIDR,
    SrcIPCIDR,
    IPSuffix,
    SrcIPSuffix,
    SrcPort,
    DstPort,
    InPort,
    DSCP,
    InUser,
    InName,
    InType,
    ProcessName,
    ProcessPath,
    ProcessNameRegex,
    ProcessPathRegex,
    ProcessNameWildcard,
    ProcessPathWildcard,
    Match,
    RuleSet,
    Network,
    Uid,
    SubRules,
    AND,
    OR,
    NOT,
    Unknown
  };
  static constexpr std::string_view kName = "RuleType";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"Domain",
                                                                       "DomainSuffix",
                                                                       "DomainKeyword",
                                                                       "DomainRegex",
                                                                       "DomainWildcard",
                                                                       "GeoSite",
                                                                       "GeoIP",
                                                                       "SrcGeoIP",
                                                                       "IPASN",
                                                                       "SrcIPASN",
                                                                       "IPCIDR",
                                                                       "SrcIPCIDR",
                                                                       "IPSuffix",
                                                                       "SrcIPSuffix",
                                                                       "SrcPort",
                                                                       "DstPort",
                                                                       "InPort",
                                                                       "DSCP",
                                                                       "InUser",
                                                                       "InName",
                                                                       "InType",
                                                                       "ProcessName",
                                                                       "ProcessPath",
                                                                       "ProcessNameRegex",
                                                                       "ProcessPathRegex",
                                                                       "ProcessNameWildcard",
                                                                       "ProcessPathWildcard",
                                                                       "Match",
                                                                       "RuleSet",
                                                                       "Network",
                                                                       "Uid",
                                                                       "SubRules",
                                                                       "AND",
                                                                       "OR",
                                                                       "NOT"};
};
using RuleType = OpenEnum<RuleTypeTraits>;

struct ProviderTypeTraits {
  enum Kind : std::uint8_t { Proxy, Rule, Unknown };
  static constexpr std::string_view kName = "ProviderType";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"Proxy", "Rule"};
};
using ProviderType = OpenEnum<ProviderTypeTraits>;

struct VehicleTypeTraits {
  enum Kind : std::uint8_t { File, HTTP, Compatible, Inline, Unknown };
  static constexpr std::string_view kName = "VehicleType";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"File", "HTTP", "Compatible",
                                                                       "Inline"};
};
using VehicleType = OpenEnum<VehicleTypeTraits>;

struct NetworkTraits {
  enum Kind : std::uint8_t { TCP, UDP, ALLNet, Unknown };
  static constexpr std::string_view kName = "Network";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"tcp", "udp", "all"};
  // Member names as the front end declares them; the core spells them as above.
  static constexpr std::array<std::string_view, Unknown> kNames = {"TCP", "UDP", "ALLNet"};
};
using Network = OpenEnum<NetworkTraits>;

struct ConnectionTypeTraits {
  enum Kind : std::uint8_t {
    HTTP,
    HTTPS,
    SOCKS4,
    SOCKS5,
    SHADOWSOCKS,
    SNELL,
    VMESS,
    VLESS,
    REDIR,
    TPROXY,
    TROJAN,
    TUNNEL,
    TUN,
    TUIC,
    HYSTERIA2,
    ANYTLS,
    MIERU,
    SUDOKU,
    TRUSTTUNNEL,
    INNER,
    Unknown
  };
  static constexpr std::string_view kName = "ConnectionType";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {
      "HTTP",      "HTTPS",  "Socks4", "Socks5", "ShadowSocks", "Snell", "Vmess",
      "Vless",     "Redir",  "TProxy", "Trojan", "Tunnel",      "Tun",   "Tuic",
      "Hysteria2", "AnyTLS", "Mieru",  "Sudoku", "TrustTunnel", "Inner"};
  // Member names as the front end declares them; the core spells them as above.
  static constexpr std::array<std::string_view, Unknown> kNames = {
      "HTTP",      "HTTPS",  "SOCKS4", "SOCKS5", "SHADOWSOCKS", "SNELL", "VMESS",
      "VLESS",     "REDIR",  "TPROXY", "TROJAN", "TUNNEL",      "TUN",   "TUIC",
      "HYSTERIA2", "ANYTLS", "MIERU",  "SUDOKU", "TRUSTTUNNEL", "INNER"};
};
using ConnectionType = OpenEnum<ConnectionTypeTraits>;

struct RuleBehaviorTraits {
  enum Kind : std::uint8_t { Domain, IpCidr, Classical, Unknown };
  static constexpr std::string_view kName = "RuleBehavior";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"Domain", "IPCIDR",
                                                                       "Classical"};
  // Member names as the front end declares them; the core spells them as above.
  static constexpr std::array<std::string_view, Unknown> kNames = {"Domain", "IpCidr", "Classical"};
};
using RuleBehavior = OpenEnum<RuleBehaviorTraits>;

struct RuleFormatTraits {
  enum Kind : std::uint8_t { Yaml, Text, Mrs, Unknown };
  static constexpr std::string_view kName = "RuleFormat";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"YamlRule", "TextRule",
                                                                       "MrsRule"};
  // Member names as the front end declares them; the core spells them as above.
  static constexpr std::array<std::string_view, Unknown> kNames = {"Yaml", "Text", "Mrs"};
};
using RuleFormat = OpenEnum<RuleFormatTraits>;

struct DNSModeTraits {
  enum Kind : std::uint8_t { Normal, FakeIP, Mapping, Hosts, Unknown };
  static constexpr std::string_view kName = "DNSMode";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"normal", "fake-ip",
                                                                       "redir-host", "hosts"};
  // Member names as the front end declares them; the core spells them as above.
  static constexpr std::array<std::string_view, Unknown> kNames = {"Normal", "FakeIP", "Mapping",
                                                                   "Hosts"};
};
using DNSMode = OpenEnum<DNSModeTraits>;

struct TunStackTraits {
  enum Kind : std::uint8_t { Mixed, gVisor, System, Unknown };
  static constexpr std::string_view kName = "TunStack";
  static constexpr std::array<std::string_view, Unknown> kSpellings = {"Mixed", "gVisor", "System"};
};
using TunStack = OpenEnum<TunStackTraits>;

struct LogLevelTraits {
  enum Kind : std::uint8_t { DEBUG, INFO, WARNING, ERROR, SILENT };
  static constexpr std::string_view kName = "LogLevel";
  static constexpr bool kTaggedObject = false;
  static constexpr std::array<std::string_view, 5> kWritten = {"DEBUG", "INFO", "WARNING", "ERROR",
                                                               "SILENT"};
  static constexpr std::array<Spelling<Kind>, 10> kAccepted = {{{"DEBUG", DEBUG},
                                                                {"INFO", INFO},
                                                                {"WARNING", WARNING},
                                                                {"ERROR", ERROR},
                                                                {"SILENT", SILENT},
                                                                {"debug", DEBUG},
                                                                {"info", INFO},
                                                                {"warning", WARNING},
                                                                {"error", ERROR},
                                                                {"silent", SILENT}}};
};
using LogLevel = ClosedEnum<LogLevelTraits>;

struct FindProcessModeTraits {
  enum Kind : std::uint8_t { Strict, Always, Off };
  static constexpr std::string_view kName = "FindProcessMode";
  static constexpr bool kTaggedObject = false;
  static constexpr std::array<std::string_view, 3> kWritten = {"Strict", "Always", "Off"};
  static constexpr std::array<Spelling<Kind>, 6> kAccepted = {{{"Strict", Strict},
                                                               {"Always", Always},
                                                               {"Off", Off},
                                                               {"strict", Strict},
                                                               {"always", Always},
                                                               {"off", Off}}};
};
using FindProcessMode = ClosedEnum<FindProcessModeTraits>;

struct ClashModeTraits {
  enum Kind : std::uint8_t { rule, global, direct };
  static constexpr std::string_view kName = "ClashMode";
  static constexpr bool kTaggedObject = true;
  static constexpr std::array<std::string_view, 3> kWritten = {"rule", "global", "direct"};
  static constexpr std::array<Spelling<Kind>, 3> kAccepted = {
      {{"rule", rule}, {"global", global}, {"direct", direct}}};
};
using ClashMode = ClosedEnum<ClashModeTraits>;

struct CoreUpdaterChannelTraits {
  enum Kind : std::uint8_t { release, alpha, auto_ };
  static constexpr std::string_view kName = "CoreUpdaterChannel";
  static constexpr bool kTaggedObject = true;
  static constexpr std::array<std::string_view, 3> kWritten = {"release", "alpha", "auto"};
  static constexpr std::array<Spelling<Kind>, 3> kAccepted = {
      {{"release", release}, {"alpha", alpha}, {"auto", auto_}}};
};
using CoreUpdaterChannel = ClosedEnum<CoreUpdaterChannelTraits>;

}  // namespace mihomo
