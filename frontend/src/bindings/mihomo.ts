// Generated from the core API records of mihomo-control; do not edit.

export type JsonValue = number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null;

/**
 * mihomo version
 */
export type MihomoVersion = { meta: boolean, version: string, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type CoreUpdaterChannel = "release" | "alpha" | "auto";

export type ProxyType = "Direct" | "Reject" | "RejectDrop" | "Compatible" | "Pass" | "PassRule" | "Dns" | "Shadowsocks" | "ShadowsocksR" | "Snell" | "Socks5" | "Http" | "Vmess" | "Vless" | "Trojan" | "Hysteria" | "Hysteria2" | "WireGuard" | "Tuic" | "Ssh" | "Mieru" | "Masque" | "AnyTLS" | "Relay" | "Sudoku" | "TrustTunnel" | "OpenVPN" | "Tailscale" | "GostRelay" | "Selector" | "Fallback" | "URLTest" | "LoadBalance" | { "Unknown": string };

export type Extra = { alive: boolean, history: Array<DelayHistory>, };

export type DelayHistory = { time: string, delay: number, };

/**
 * proxies
 */
export type Proxies = { proxies: { [key in string]: Proxy }, };

/**
 * clash mode enum
 */
export type ClashMode = "rule" | "global" | "direct";

/**
 * tun stack enum
 */
export type TunStack = "Mixed" | "gVisor" | "System" | { "Unknown": string };

/**
 * group proxies
 */
export type Groups = { proxies: Array<Proxy>, };

export type Proxy = { all?: Array<string>, expectedStatus?: string, fixed?: string, hidden?: boolean, icon?: string, now?: string, testUrl?: string, id?: string, alive: boolean, history: Array<DelayHistory>, extra: { [key in string]: Extra }, name: string, udp: boolean, uot: boolean, type: ProxyType, xudp: boolean, tfo: boolean, mptcp: boolean, smux: boolean, interface: string, dialerProxy: string, routingMark: number, providerName: string, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

/**
 * proxy delay result
 *
 * displays a message if it times out, otherwise it only displays the delay
 */
export type ProxyDelay = { delay: number, };

export type SubScriptionInfo = { Upload: number, Download: number, Total: number, Expire: number, };

/**
 * rules
 */
export type Rules = { rules: Array<Rule>, };

export type Rule = { type: RuleType, index: number, payload: string, proxy: string, size: number, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type ProxyProviders = { providers: { [key in string]: ProxyProvider }, };

export type ProviderType = "Proxy" | "Rule" | { "Unknown": string };

export type VehicleType = "File" | "HTTP" | "Compatible" | "Inline" | { "Unknown": string };

export type ProxyProvider = { name: string, type: ProviderType, vehicleType: VehicleType, proxies: Array<Proxy>, testUrl: string, expectedStatus: string, updatedAt: string | null, subscriptionInfo: SubScriptionInfo | null, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type RuleType = "Domain" | "DomainSuffix" | "DomainKeyword" | "DomainRegex" | "DomainWildcard" | "GeoSite" | "GeoIP" | "SrcGeoIP" | "IPASN" | "SrcIPASN" | "IPCIDR" | "SrcIPCIDR" | "IPSuffix" | "SrcIPSuffix" | "SrcPort" | "DstPort" | "InPort" | "DSCP" | "InUser" | "InName" | "InType" | "ProcessName" | "ProcessPath" | "ProcessNameRegex" | "ProcessPathRegex" | "ProcessNameWildcard" | "ProcessPathWildcard" | "Match" | "RuleSet" | "Network" | "Uid" | "SubRules" | "AND" | "OR" | "NOT" | { "Unknown": string };

export type RuleProviders = { providers: { [key in string]: RuleProvider }, };

/**
 * connections
 */
export type Connections = { downloadTotal: number, uploadTotal: number, connections: Array<Connection> | null, memory: number, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type Connection = { id: string, metadata: ConnectionMetaData, upload: number, download: number, start: string, chains: Array<string>, providerChains: Array<string> | null, rule: string, rulePayload: string, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type Network = "TCP" | "UDP" | "ALLNet" | { "Unknown": string };

export type ConnectionType = "HTTP" | "HTTPS" | "SOCKS4" | "SOCKS5" | "SHADOWSOCKS" | "SNELL" | "VMESS" | "VLESS" | "REDIR" | "TPROXY" | "TROJAN" | "TUNNEL" | "TUN" | "TUIC" | "HYSTERIA2" | "ANYTLS" | "MIERU" | "SUDOKU" | "TRUSTTUNNEL" | "INNER" | { "Unknown": string };

export type RuleBehavior = "Domain" | "IpCidr" | "Classical" | { "Unknown": string };

export type RuleFormat = "Yaml" | "Text" | "Mrs" | { "Unknown": string };

export type RuleProvider = { behavior: RuleBehavior, format: RuleFormat, name: string, ruleCount: number, type: ProviderType, updatedAt: string, vehicleType: VehicleType, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type DNSMode = "Normal" | "FakeIP" | "Mapping" | "Hosts" | { "Unknown": string };

export type ConnectionMetaData = { network: Network, type: ConnectionType, sourceIP: string, destinationIP: string, sourceGeoIP: Array<string> | null, destinationGeoIP: Array<string> | null, sourceIPASN: string, destinationIPASN: string, sourcePort: string, destinationPort: string, inboundIP: string, inboundPort: string, inboundName: string, inboundUser: string, host: string, dnsMode: DNSMode, uid: number, process: string, processPath: string, specialProxy: string, specialRules: string, remoteDestination: string, dscp: number, sniffHost: string, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type Traffic = { up: number, down: number, upTotal: number, downTotal: number, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type Memory = { inuse: number, oslimit: number, };

export type Log = { type: string, payload: string, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type BrutalOption = { enabled: boolean, up?: string, down?: string, };

export type LogLevel = "DEBUG" | "INFO" | "WARNING" | "ERROR" | "SILENT";

export type GeoXUrl = { geoIp: string, mmdb: string, asn: string, geoSite: string, };

export type FindProcessMode = "Strict" | "Always" | "Off";

export type BaseConfig = { port: number, socksPort: number, redirPort: number, tproxyPort: number, mixedPort: number, tun: TunConfig, tuicServer: TuicServer, ssConfig: string, vmessConfig: string, authentication: Array<string> | null, skipAuthPrefixes: Array<string> | null, lanAllowedIps: Array<string> | null, lanDisallowedIps: Array<string> | null, allowLan: boolean, bindAddress: string, inboundTfo: boolean, inboundMptcp: boolean, mode: ClashMode, unifiedDelay: boolean, logLevel: LogLevel, ipv6: boolean, interfaceName: string, routingMark: number, geoxUrl: GeoXUrl, geoAutoUpdate: boolean, geoUpdateInterval: number, geodataMode: boolean, geodataLoader: string, geositeMatcher: string, tcpConcurrent: boolean, findProcessMode: FindProcessMode, sniffing: boolean, globalUa: string, etagSupport: boolean, keepAliveInterval: number, keepAliveIdle: number, disableKeepAlive: boolean, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type TunConfig = { enable: boolean, device: string, stack: TunStack, dnsHijack: Array<string>, autoRoute: boolean, autoDetectInterface: boolean, mtu?: number, gso?: boolean, gsoMaxSize?: number, inet4Address?: Array<string>, inet6Address?: Array<string>, iproute2TableIndex?: number, iproute2RuleIndex?: number, autoRedirect?: boolean, autoRedirectInputMark?: number, autoRedirectOutputMark?: number, autoRedirectIproute2FallbackRuleIndex?: number, loopbackAddress?: Array<string>, strictRoute?: boolean, routeAddress?: Array<string>, routeAddressSet?: Array<string>, routeExcludeAddress?: Array<string>, routeExcludeAddressSet?: Array<string>, includeInterface?: Array<string>, excludeInterface?: Array<string>, includeUid?: Array<number>, includeUidRange?: Array<string>, excludeUid?: Array<number>, excludeUidRange?: Array<string>, excludeSrcPort?: Array<number>, excludeSrcPortRange?: Array<string>, excludeDstPort?: Array<number>, excludeDstPortRange?: Array<string>, includeAndroidUser?: Array<number>, includePackage?: Array<string>, excludePackage?: Array<string>, includeMacAddress?: Array<string>, excludeMacAddress?: Array<string>, endpointIndependentNat?: boolean, udpTimeout?: number, disableIcmpForwarding?: boolean, fileDescriptor: number, inet4RouteAddress?: Array<string>, inet6RouteAddress?: Array<string>, inet4RouteExcludeAddress?: Array<string>, inet6RouteExcludeAddress?: Array<string>, recvmsgx?: boolean, sendmsgx?: boolean, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type TuicServer = { enable: boolean, listen: string, token?: Array<string>, users?: { [key in string]: string }, clientAuthType?: string, clientAuthCert?: string, certificate: string, privateKey: string, echKey: string, congestionController?: string, maxIdleTime?: number, authenticationTimeout?: number, alpn?: Array<string>, maxUdpRelayPacketSize?: number, maxDatagramFrameSize?: number, cwnd?: number, bbrProfile?: string, muxOption?: MuxOption, } & ({ [key in string]: number | string | boolean | Array<JsonValue> | { [key in string]: JsonValue } | null });

export type MuxOption = { padding?: boolean, brutal?: BrutalOption, };

