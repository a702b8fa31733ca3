#pragma once

#include <cstdint>

#include "record/enum.hpp"

// The enumerations of the core's control API. Member names are those of the
// front end's declarations; their spellings on the wire are in enums.cpp.
// Open enumerations keep a spelling this client does not know (so a newer
// core's proxy, rule or connection kinds reach the front end); closed ones
// refuse it.
namespace mihomo {

enum class ProxyTypeKind : std::uint8_t {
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
  LoadBalance
};
const record::EnumSpec<ProxyTypeKind>& record_enum(ProxyTypeKind);
using ProxyType = record::OpenEnum<ProxyTypeKind>;

enum class RuleTypeKind : std::uint8_t {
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
  NOT
};
const record::EnumSpec<RuleTypeKind>& record_enum(RuleTypeKind);
using RuleType = record::OpenEnum<RuleTypeKind>;

enum class ProviderTypeKind : std::uint8_t { Proxy, Rule };
const record::EnumSpec<ProviderTypeKind>& record_enum(ProviderTypeKind);
using ProviderType = record::OpenEnum<ProviderTypeKind>;

enum class VehicleTypeKind : std::uint8_t { File, HTTP, Compatible, Inline };
const record::EnumSpec<VehicleTypeKind>& record_enum(VehicleTypeKind);
using VehicleType = record::OpenEnum<VehicleTypeKind>;

enum class NetworkKind : std::uint8_t { TCP, UDP, ALLNet };
const record::EnumSpec<NetworkKind>& record_enum(NetworkKind);
using Network = record::OpenEnum<NetworkKind>;

enum class ConnectionTypeKind : std::uint8_t {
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
  INNER
};
const record::EnumSpec<ConnectionTypeKind>& record_enum(ConnectionTypeKind);
using ConnectionType = record::OpenEnum<ConnectionTypeKind>;

enum class RuleBehaviorKind : std::uint8_t { Domain, IpCidr, Classical };
const record::EnumSpec<RuleBehaviorKind>& record_enum(RuleBehaviorKind);
using RuleBehavior = record::OpenEnum<RuleBehaviorKind>;

enum class RuleFormatKind : std::uint8_t { Yaml, Text, Mrs };
const record::EnumSpec<RuleFormatKind>& record_enum(RuleFormatKind);
using RuleFormat = record::OpenEnum<RuleFormatKind>;

enum class DNSModeKind : std::uint8_t { Normal, FakeIP, Mapping, Hosts };
const record::EnumSpec<DNSModeKind>& record_enum(DNSModeKind);
using DNSMode = record::OpenEnum<DNSModeKind>;

enum class TunStackKind : std::uint8_t { Mixed, gVisor, System };
const record::EnumSpec<TunStackKind>& record_enum(TunStackKind);
using TunStack = record::OpenEnum<TunStackKind>;

// Read in capitals or in lower case, written in capitals.
enum class LogLevel : std::uint8_t { DEBUG, INFO, WARNING, ERROR, SILENT };
const record::EnumSpec<LogLevel>& record_enum(LogLevel);

// Read as named or in lower case, written as named.
enum class FindProcessMode : std::uint8_t { Strict, Always, Off };
const record::EnumSpec<FindProcessMode>& record_enum(FindProcessMode);

// Also read from {"direct": null}.
enum class ClashMode : std::uint8_t { rule, global, direct };
const record::EnumSpec<ClashMode>& record_enum(ClashMode);

// Read only from the front end (the channel of a core upgrade); `auto` is
// spelled "auto".
enum class CoreUpdaterChannel : std::uint8_t { release, alpha, auto_ };
const record::EnumSpec<CoreUpdaterChannel>& record_enum(CoreUpdaterChannel);

}  // namespace mihomo
