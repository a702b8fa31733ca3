#include "mihomo-control/models/enums.hpp"

namespace mihomo {
namespace {

// The core API's enumerations are declared for the front end by member name.
record::EnumOptions options(std::string_view name, std::vector<std::string_view> doc = {}, bool object_form = false) {
  return {.name = name,
          .module_path = "mihomo::models",
          .doc = std::move(doc),
          .object_form = object_form,
          .declare_by_name = true};
}

}  // namespace

const record::EnumSpec<ProxyTypeKind>& record_enum(ProxyTypeKind) {
  using K = ProxyTypeKind;
  static const record::EnumSpec<ProxyTypeKind> spec{options("ProxyType"),
                                                    {{K::Direct, "Direct"},
                                                     {K::Reject, "Reject"},
                                                     {K::RejectDrop, "RejectDrop"},
                                                     {K::Compatible, "Compatible"},
                                                     {K::Pass, "Pass"},
                                                     {K::PassRule, "PassRule"},
                                                     {K::Dns, "Dns"},
                                                     {K::Shadowsocks, "Shadowsocks"},
                                                     {K::ShadowsocksR, "ShadowsocksR"},
                                                     {K::Snell, "Snell"},
                                                     {K::Socks5, "Socks5"},
                                                     {K::Http, "Http"},
                                                     {K::Vmess, "Vmess"},
                                                     {K::Vless, "Vless"},
                                                     {K::Trojan, "Trojan"},
                                                     {K::Hysteria, "Hysteria"},
                                                     {K::Hysteria2, "Hysteria2"},
                                                     {K::WireGuard, "WireGuard"},
                                                     {K::Tuic, "Tuic"},
                                                     {K::Ssh, "Ssh"},
                                                     {K::Mieru, "Mieru"},
                                                     {K::Masque, "Masque"},
                                                     {K::AnyTLS, "AnyTLS"},
                                                     {K::Relay, "Relay"},
                                                     {K::Sudoku, "Sudoku"},
                                                     {K::TrustTunnel, "TrustTunnel"},
                                                     {K::OpenVPN, "OpenVPN"},
                                                     {K::Tailscale, "Tailscale"},
                                                     {K::GostRelay, "GostRelay"},
                                                     {K::Selector, "Selector"},
                                                     {K::Fallback, "Fallback"},
                                                     {K::URLTest, "URLTest"},
                                                     {K::LoadBalance, "LoadBalance"}}};
  return spec;
}

const record::EnumSpec<RuleTypeKind>& record_enum(RuleTypeKind) {
  using K = RuleTypeKind;
  static const record::EnumSpec<RuleTypeKind> spec{options("RuleType"),
                                                   {{K::Domain, "Domain"},
                                                    {K::DomainSuffix, "DomainSuffix"},
                                                    {K::DomainKeyword, "DomainKeyword"},
                                                    {K::DomainRegex, "DomainRegex"},
                                                    {K::DomainWildcard, "DomainWildcard"},
                                                    {K::GeoSite, "GeoSite"},
                                                    {K::GeoIP, "GeoIP"},
                                                    {K::SrcGeoIP, "SrcGeoIP"},
                                                    {K::IPASN, "IPASN"},
                                                    {K::SrcIPASN, "SrcIPASN"},
                                                    {K::IPCIDR, "IPCIDR"},
                                                    {K::SrcIPCIDR, "SrcIPCIDR"},
                                                    {K::IPSuffix, "IPSuffix"},
                                                    {K::SrcIPSuffix, "SrcIPSuffix"},
                                                    {K::SrcPort, "SrcPort"},
                                                    {K::DstPort, "DstPort"},
                                                    {K::InPort, "InPort"},
                                                    {K::DSCP, "DSCP"},
                                                    {K::InUser, "InUser"},
                                                    {K::InName, "InName"},
                                                    {K::InType, "InType"},
                                                    {K::ProcessName, "ProcessName"},
                                                    {K::ProcessPath, "ProcessPath"},
                                                    {K::ProcessNameRegex, "ProcessNameRegex"},
                                                    {K::ProcessPathRegex, "ProcessPathRegex"},
                                                    {K::ProcessNameWildcard, "ProcessNameWildcard"},
                                                    {K::ProcessPathWildcard, "ProcessPathWildcard"},
                                                    {K::Match, "Match"},
                                                    {K::RuleSet, "RuleSet"},
                                                    {K::Network, "Network"},
                                                    {K::Uid, "Uid"},
                                                    {K::SubRules, "SubRules"},
                                                    {K::AND, "AND"},
                                                    {K::OR, "OR"},
                                                    {K::NOT, "NOT"}}};
  return spec;
}

const record::EnumSpec<ProviderTypeKind>& record_enum(ProviderTypeKind) {
  static const record::EnumSpec<ProviderTypeKind> spec{
      options("ProviderType"), {{ProviderTypeKind::Proxy, "Proxy"}, {ProviderTypeKind::Rule, "Rule"}}};
  return spec;
}

const record::EnumSpec<VehicleTypeKind>& record_enum(VehicleTypeKind) {
  using K = VehicleTypeKind;
  static const record::EnumSpec<VehicleTypeKind> spec{
      options("VehicleType"),
      {{K::File, "File"}, {K::HTTP, "HTTP"}, {K::Compatible, "Compatible"}, {K::Inline, "Inline"}}};
  return spec;
}

const record::EnumSpec<NetworkKind>& record_enum(NetworkKind) {
  using K = NetworkKind;
  static const record::EnumSpec<NetworkKind> spec{
      options("Network"), {{K::TCP, "tcp", {}, "TCP"}, {K::UDP, "udp", {}, "UDP"}, {K::ALLNet, "all", {}, "ALLNet"}}};
  return spec;
}

const record::EnumSpec<ConnectionTypeKind>& record_enum(ConnectionTypeKind) {
  using K = ConnectionTypeKind;
  static const record::EnumSpec<ConnectionTypeKind> spec{options("ConnectionType"),
                                                         {{K::HTTP, "HTTP"},
                                                          {K::HTTPS, "HTTPS"},
                                                          {K::SOCKS4, "Socks4", {}, "SOCKS4"},
                                                          {K::SOCKS5, "Socks5", {}, "SOCKS5"},
                                                          {K::SHADOWSOCKS, "ShadowSocks", {}, "SHADOWSOCKS"},
                                                          {K::SNELL, "Snell", {}, "SNELL"},
                                                          {K::VMESS, "Vmess", {}, "VMESS"},
                                                          {K::VLESS, "Vless", {}, "VLESS"},
                                                          {K::REDIR, "Redir", {}, "REDIR"},
                                                          {K::TPROXY, "TProxy", {}, "TPROXY"},
                                                          {K::TROJAN, "Trojan", {}, "TROJAN"},
                                                          {K::TUNNEL, "Tunnel", {}, "TUNNEL"},
                                                          {K::TUN, "Tun", {}, "TUN"},
                                                          {K::TUIC, "Tuic", {}, "TUIC"},
                                                          {K::HYSTERIA2, "Hysteria2", {}, "HYSTERIA2"},
                                                          {K::ANYTLS, "AnyTLS", {}, "ANYTLS"},
                                                          {K::MIERU, "Mieru", {}, "MIERU"},
                                                          {K::SUDOKU, "Sudoku", {}, "SUDOKU"},
                                                          {K::TRUSTTUNNEL, "TrustTunnel", {}, "TRUSTTUNNEL"},
                                                          {K::INNER, "Inner", {}, "INNER"}}};
  return spec;
}

const record::EnumSpec<RuleBehaviorKind>& record_enum(RuleBehaviorKind) {
  using K = RuleBehaviorKind;
  static const record::EnumSpec<RuleBehaviorKind> spec{
      options("RuleBehavior"),
      {{K::Domain, "Domain"}, {K::IpCidr, "IPCIDR", {}, "IpCidr"}, {K::Classical, "Classical"}}};
  return spec;
}

const record::EnumSpec<RuleFormatKind>& record_enum(RuleFormatKind) {
  using K = RuleFormatKind;
  static const record::EnumSpec<RuleFormatKind> spec{
      options("RuleFormat"),
      {{K::Yaml, "YamlRule", {}, "Yaml"}, {K::Text, "TextRule", {}, "Text"}, {K::Mrs, "MrsRule", {}, "Mrs"}}};
  return spec;
}

const record::EnumSpec<DNSModeKind>& record_enum(DNSModeKind) {
  using K = DNSModeKind;
  static const record::EnumSpec<DNSModeKind> spec{options("DNSMode"),
                                                  {{K::Normal, "normal", {}, "Normal"},
                                                   {K::FakeIP, "fake-ip", {}, "FakeIP"},
                                                   {K::Mapping, "redir-host", {}, "Mapping"},
                                                   {K::Hosts, "hosts", {}, "Hosts"}}};
  return spec;
}

const record::EnumSpec<TunStackKind>& record_enum(TunStackKind) {
  using K = TunStackKind;
  static const record::EnumSpec<TunStackKind> spec{options("TunStack", {" tun stack enum"}),
                                                   {{K::Mixed, "Mixed"}, {K::gVisor, "gVisor"}, {K::System, "System"}}};
  return spec;
}

const record::EnumSpec<LogLevel>& record_enum(LogLevel) {
  using K = LogLevel;
  static const record::EnumSpec<LogLevel> spec{options("LogLevel"),
                                               {{K::DEBUG, "DEBUG", {"debug"}},
                                                {K::INFO, "INFO", {"info"}},
                                                {K::WARNING, "WARNING", {"warning"}},
                                                {K::ERROR, "ERROR", {"error"}},
                                                {K::SILENT, "SILENT", {"silent"}}}};
  return spec;
}

const record::EnumSpec<FindProcessMode>& record_enum(FindProcessMode) {
  using K = FindProcessMode;
  static const record::EnumSpec<FindProcessMode> spec{
      options("FindProcessMode"),
      {{K::Strict, "Strict", {"strict"}}, {K::Always, "Always", {"always"}}, {K::Off, "Off", {"off"}}}};
  return spec;
}

const record::EnumSpec<ClashMode>& record_enum(ClashMode) {
  using K = ClashMode;
  static const record::EnumSpec<ClashMode> spec{options("ClashMode", {" clash mode enum"}, true),
                                                {{K::rule, "rule"}, {K::global, "global"}, {K::direct, "direct"}}};
  return spec;
}

const record::EnumSpec<CoreUpdaterChannel>& record_enum(CoreUpdaterChannel) {
  using K = CoreUpdaterChannel;
  static const record::EnumSpec<CoreUpdaterChannel> spec{
      options("CoreUpdaterChannel", {}, true), {{K::release, "release"}, {K::alpha, "alpha"}, {K::auto_, "auto"}}};
  return spec;
}

}  // namespace mihomo
