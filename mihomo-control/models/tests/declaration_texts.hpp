#pragma once

#include <array>
#include <string_view>

// The front end's declarations of the core API types as they must read with
// the default export settings, in export order.
namespace mihomo::testing {

#define CATCH_ALL                                                                          \
  "({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: " \
  "JsonValue } | null })"

struct ExpectedDeclaration {
  std::string_view name;
  std::string_view file;
  std::string_view doc;
  std::string_view declaration;
};

inline constexpr std::array<ExpectedDeclaration, 40> kExpectedDeclarations = {{
    {"MihomoVersion", "MihomoVersion.ts", "/**\n * mihomo version\n */\n",
     "type MihomoVersion = { meta: boolean, version: string, } & " CATCH_ALL ";"},
    {"CoreUpdaterChannel", "CoreUpdaterChannel.ts", "", R"(type CoreUpdaterChannel = "release" | "alpha" | "auto";)"},
    {"ProxyType", "ProxyType.ts", "",
     R"(type ProxyType = "Direct" | "Reject" | "RejectDrop" | "Compatible" | "Pass" | )"
     R"("PassRule" | "Dns" | "Shadowsocks" | "ShadowsocksR" | "Snell" | "Socks5" | "Http" | )"
     R"("Vmess" | "Vless" | "Trojan" | "Hysteria" | "Hysteria2" | "WireGuard" | "Tuic" | )"
     R"("Ssh" | "Mieru" | "Masque" | "AnyTLS" | "Relay" | "Sudoku" | "TrustTunnel" | )"
     R"("OpenVPN" | "Tailscale" | "GostRelay" | "Selector" | "Fallback" | "URLTest" | )"
     R"("LoadBalance" | { "Unknown": string };)"},
    {"Extra", "Extra.ts", "", "type Extra = { alive: boolean, history: Array<DelayHistory>, };"},
    {"DelayHistory", "DelayHistory.ts", "", "type DelayHistory = { time: string, delay: number, };"},
    {"Proxies", "Proxies.ts", "/**\n * proxies\n */\n", "type Proxies = { proxies: { [key in string]: Proxy }, };"},
    {"ClashMode", "ClashMode.ts", "/**\n * clash mode enum\n */\n",
     R"(type ClashMode = "rule" | "global" | "direct";)"},
    {"TunStack", "TunStack.ts", "/**\n * tun stack enum\n */\n",
     R"(type TunStack = "Mixed" | "gVisor" | "System" | { "Unknown": string };)"},
    {"Groups", "Groups.ts", "/**\n * group proxies\n */\n", "type Groups = { proxies: Array<Proxy>, };"},
    {"Proxy", "Proxy.ts", "",
     "type Proxy = { all?: Array<string>, expectedStatus?: string, fixed?: string, "
     "hidden?: boolean, icon?: string, now?: string, testUrl?: string, id?: string, "
     "alive: boolean, history: Array<DelayHistory>, extra: { [key in string]: Extra }, "
     "name: string, udp: boolean, uot: boolean, type: ProxyType, xudp: boolean, tfo: boolean, "
     "mptcp: boolean, smux: boolean, interface: string, dialerProxy: string, "
     "routingMark: number, providerName: string, } & " CATCH_ALL ";"},
    {"ProxyDelay", "ProxyDelay.ts",
     "/**\n * proxy delay result\n *\n * displays a message if it times out, otherwise it only "
     "displays the delay\n */\n",
     "type ProxyDelay = { delay: number, };"},
    {"SubScriptionInfo", "SubScriptionInfo.ts", "",
     "type SubScriptionInfo = { Upload: bigint, Download: bigint, Total: bigint, "
     "Expire: bigint, };"},
    {"Rules", "Rules.ts", "/**\n * rules\n */\n", "type Rules = { rules: Array<Rule>, };"},
    {"Rule", "Rule.ts", "",
     "type Rule = { type: RuleType, index: number, payload: string, proxy: string, "
     "size: number, } & " CATCH_ALL ";"},
    {"ProxyProviders", "ProxyProviders.ts", "",
     "type ProxyProviders = { providers: { [key in string]: ProxyProvider }, };"},
    {"ProviderType", "ProviderType.ts", "", R"(type ProviderType = "Proxy" | "Rule" | { "Unknown": string };)"},
    {"VehicleType", "VehicleType.ts", "",
     R"(type VehicleType = "File" | "HTTP" | "Compatible" | "Inline" | { "Unknown": string };)"},
    {"ProxyProvider", "ProxyProvider.ts", "",
     "type ProxyProvider = { name: string, type: ProviderType, vehicleType: VehicleType, "
     "proxies: Array<Proxy>, testUrl: string, expectedStatus: string, "
     "updatedAt: string | null, subscriptionInfo: SubScriptionInfo | null, } & " CATCH_ALL ";"},
    {"RuleType", "RuleType.ts", "",
     R"(type RuleType = "Domain" | "DomainSuffix" | "DomainKeyword" | "DomainRegex" | )"
     R"("DomainWildcard" | "GeoSite" | "GeoIP" | "SrcGeoIP" | "IPASN" | "SrcIPASN" | )"
     R"("IPCIDR" | "SrcIPCIDR" | "IPSuffix" | "SrcIPSuffix" | "SrcPort" | "DstPort" | )"
     R"("InPort" | "DSCP" | "InUser" | "InName" | "InType" | "ProcessName" | "ProcessPath" | )"
     R"("ProcessNameRegex" | "ProcessPathRegex" | "ProcessNameWildcard" | )"
     R"("ProcessPathWildcard" | "Match" | "RuleSet" | "Network" | "Uid" | "SubRules" | )"
     R"("AND" | "OR" | "NOT" | { "Unknown": string };)"},
    {"RuleProviders", "RuleProviders.ts", "",
     "type RuleProviders = { providers: { [key in string]: RuleProvider }, };"},
    {"Connections", "Connections.ts", "/**\n * connections\n */\n",
     "type Connections = { downloadTotal: bigint, uploadTotal: bigint, "
     "connections: Array<Connection> | null, memory: bigint, } & " CATCH_ALL ";"},
    {"Connection", "Connection.ts", "",
     "type Connection = { id: string, metadata: ConnectionMetaData, upload: bigint, "
     "download: bigint, start: string, chains: Array<string>, "
     "providerChains: Array<string> | null, rule: string, rulePayload: string, } & " CATCH_ALL ";"},
    {"Network", "Network.ts", "", R"(type Network = "TCP" | "UDP" | "ALLNet" | { "Unknown": string };)"},
    {"ConnectionType", "ConnectionType.ts", "",
     R"(type ConnectionType = "HTTP" | "HTTPS" | "SOCKS4" | "SOCKS5" | "SHADOWSOCKS" | )"
     R"("SNELL" | "VMESS" | "VLESS" | "REDIR" | "TPROXY" | "TROJAN" | "TUNNEL" | "TUN" | )"
     R"("TUIC" | "HYSTERIA2" | "ANYTLS" | "MIERU" | "SUDOKU" | "TRUSTTUNNEL" | "INNER" | )"
     R"({ "Unknown": string };)"},
    {"RuleBehavior", "RuleBehavior.ts", "",
     R"(type RuleBehavior = "Domain" | "IpCidr" | "Classical" | { "Unknown": string };)"},
    {"RuleFormat", "RuleFormat.ts", "", R"(type RuleFormat = "Yaml" | "Text" | "Mrs" | { "Unknown": string };)"},
    {"RuleProvider", "RuleProvider.ts", "",
     "type RuleProvider = { behavior: RuleBehavior, format: RuleFormat, name: string, "
     "ruleCount: number, type: ProviderType, updatedAt: string, vehicleType: VehicleType, } & " CATCH_ALL ";"},
    {"DNSMode", "DNSMode.ts", "",
     R"(type DNSMode = "Normal" | "FakeIP" | "Mapping" | "Hosts" | { "Unknown": string };)"},
    {"ConnectionMetaData", "ConnectionMetaData.ts", "",
     "type ConnectionMetaData = { network: Network, type: ConnectionType, sourceIP: string, "
     "destinationIP: string, sourceGeoIP: Array<string> | null, "
     "destinationGeoIP: Array<string> | null, sourceIPASN: string, destinationIPASN: string, "
     "sourcePort: string, destinationPort: string, inboundIP: string, inboundPort: string, "
     "inboundName: string, inboundUser: string, host: string, dnsMode: DNSMode, uid: number, "
     "process: string, processPath: string, specialProxy: string, specialRules: string, "
     "remoteDestination: string, dscp: number, sniffHost: string, } & " CATCH_ALL ";"},
    {"Traffic", "Traffic.ts", "",
     "type Traffic = { up: bigint, down: bigint, upTotal: bigint, downTotal: bigint, } & " CATCH_ALL ";"},
    {"Memory", "Memory.ts", "", "type Memory = { inuse: bigint, oslimit: bigint, };"},
    {"Log", "Log.ts", "", "type Log = { type: string, payload: string, } & " CATCH_ALL ";"},
    {"BrutalOption", "BrutalOption.ts", "", "type BrutalOption = { enabled: boolean, up?: string, down?: string, };"},
    {"LogLevel", "LogLevel.ts", "", R"(type LogLevel = "DEBUG" | "INFO" | "WARNING" | "ERROR" | "SILENT";)"},
    {"GeoXUrl", "GeoXUrl.ts", "", "type GeoXUrl = { geoIp: string, mmdb: string, asn: string, geoSite: string, };"},
    {"FindProcessMode", "FindProcessMode.ts", "", R"(type FindProcessMode = "Strict" | "Always" | "Off";)"},
    {"BaseConfig", "BaseConfig.ts", "",
     "type BaseConfig = { port: number, socksPort: number, redirPort: number, "
     "tproxyPort: number, mixedPort: number, tun: TunConfig, tuicServer: TuicServer, "
     "ssConfig: string, vmessConfig: string, authentication: Array<string> | null, "
     "skipAuthPrefixes: Array<string> | null, lanAllowedIps: Array<string> | null, "
     "lanDisallowedIps: Array<string> | null, allowLan: boolean, bindAddress: string, "
     "inboundTfo: boolean, inboundMptcp: boolean, mode: ClashMode, unifiedDelay: boolean, "
     "logLevel: LogLevel, ipv6: boolean, interfaceName: string, routingMark: number, "
     "geoxUrl: GeoXUrl, geoAutoUpdate: boolean, geoUpdateInterval: number, "
     "geodataMode: boolean, geodataLoader: string, geositeMatcher: string, "
     "tcpConcurrent: boolean, findProcessMode: FindProcessMode, sniffing: boolean, "
     "globalUa: string, etagSupport: boolean, keepAliveInterval: number, "
     "keepAliveIdle: number, disableKeepAlive: boolean, } & " CATCH_ALL ";"},
    {"TunConfig", "TunConfig.ts", "",
     "type TunConfig = { enable: boolean, device: string, stack: TunStack, "
     "dnsHijack: Array<string>, autoRoute: boolean, autoDetectInterface: boolean, "
     "mtu?: number, gso?: boolean, gsoMaxSize?: number, inet4Address?: Array<string>, "
     "inet6Address?: Array<string>, iproute2TableIndex?: number, iproute2RuleIndex?: number, "
     "autoRedirect?: boolean, autoRedirectInputMark?: number, autoRedirectOutputMark?: number, "
     "autoRedirectIproute2FallbackRuleIndex?: number, loopbackAddress?: Array<string>, "
     "strictRoute?: boolean, routeAddress?: Array<string>, routeAddressSet?: Array<string>, "
     "routeExcludeAddress?: Array<string>, routeExcludeAddressSet?: Array<string>, "
     "includeInterface?: Array<string>, excludeInterface?: Array<string>, "
     "includeUid?: Array<number>, includeUidRange?: Array<string>, "
     "excludeUid?: Array<number>, excludeUidRange?: Array<string>, "
     "excludeSrcPort?: Array<number>, excludeSrcPortRange?: Array<string>, "
     "excludeDstPort?: Array<number>, excludeDstPortRange?: Array<string>, "
     "includeAndroidUser?: Array<number>, includePackage?: Array<string>, "
     "excludePackage?: Array<string>, includeMacAddress?: Array<string>, "
     "excludeMacAddress?: Array<string>, endpointIndependentNat?: boolean, "
     "udpTimeout?: bigint, disableIcmpForwarding?: boolean, fileDescriptor: number, "
     "inet4RouteAddress?: Array<string>, inet6RouteAddress?: Array<string>, "
     "inet4RouteExcludeAddress?: Array<string>, inet6RouteExcludeAddress?: Array<string>, "
     "recvmsgx?: boolean, sendmsgx?: boolean, } & " CATCH_ALL ";"},
    {"TuicServer", "TuicServer.ts", "",
     "type TuicServer = { enable: boolean, listen: string, token?: Array<string>, "
     "users?: { [key in string]: string }, clientAuthType?: string, "
     "clientAuthCert?: string, certificate: string, privateKey: string, echKey: string, "
     "congestionController?: string, maxIdleTime?: number, authenticationTimeout?: number, "
     "alpn?: Array<string>, maxUdpRelayPacketSize?: number, maxDatagramFrameSize?: number, "
     "cwnd?: number, bbrProfile?: string, muxOption?: MuxOption, } & " CATCH_ALL ";"},
    {"MuxOption", "MuxOption.ts", "", "type MuxOption = { padding?: boolean, brutal?: BrutalOption, };"},
}};

#undef CATCH_ALL

}  // namespace mihomo::testing
