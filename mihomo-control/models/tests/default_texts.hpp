/*
 * Holds the exact JSON text that the record tests expect back after reading an empty object.
 * Adjacent string literals join at compile time, so a small text can sit inside a larger one, as
 * DEFAULT_METADATA does in DEFAULT_CONNECTION. The texts are compared character by character, so
 * key order and the lack of spaces count as much as the values. Being macros, they are not scoped
 * by the namespace around them.
 */
#pragma once

// The front-end form of records read from an empty object.
namespace mihomo::testing {

// Members such as now, all and hidden are missing because an unset one is left out, not written as
// null.
#define DEFAULT_PROXY                                                                            \
  R"({"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,"type":"Direct",)" \
  R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"","dialerProxy":"",)"      \
  R"("routingMark":0,"providerName":""})"

// Once set, mtu, excludeSrcPort, includeAndroidUser and udpTimeout appear between
// autoDetectInterface and fileDescriptor.
#define DEFAULT_TUN                                                                  \
  R"({"enable":false,"device":"","stack":"Mixed","dnsHijack":[],"autoRoute":false,)" \
  R"("autoDetectInterface":false,"fileDescriptor":0})"

#define DEFAULT_TUIC R"({"enable":false,"listen":"","certificate":"","privateKey":"","echKey":""})"

#define DEFAULT_GEOX R"({"geoIp":"","mmdb":"","asn":"","geoSite":""})"

// Opens the object and ends in a comma, so a further member must follow.
#define BASE_CONFIG_HEAD R"({"port":0,"socksPort":0,"redirPort":0,"tproxyPort":0,"mixedPort":0,)"

// Starts at a key and closes the object opened by the head, so it is not valid JSON alone. A test
// that changes a port writes its own head and reuses this tail.
#define BASE_CONFIG_TAIL                                                                         \
  R"("ssConfig":"","vmessConfig":"","authentication":null,"skipAuthPrefixes":null,)"             \
  R"("lanAllowedIps":null,"lanDisallowedIps":null,"allowLan":false,"bindAddress":"",)"           \
  R"("inboundTfo":false,"inboundMptcp":false,"mode":"rule","unifiedDelay":false,)"               \
  R"("logLevel":"INFO","ipv6":false,"interfaceName":"","routingMark":0,"geoxUrl":)" DEFAULT_GEOX \
  R"(,"geoAutoUpdate":false,"geoUpdateInterval":0,"geodataMode":false,"geodataLoader":"",)"      \
  R"("geositeMatcher":"","tcpConcurrent":false,"findProcessMode":"Off","sniffing":false,)"       \
  R"("globalUa":"","etagSupport":false,"keepAliveInterval":0,"keepAliveIdle":0,)"                \
  R"("disableKeepAlive":false})"

// The lone comma is needed because DEFAULT_TUIC ends in a brace and the tail starts with a key.
#define DEFAULT_BASE_CONFIG \
  BASE_CONFIG_HEAD R"("tun":)" DEFAULT_TUN R"(,"tuicServer":)" DEFAULT_TUIC "," BASE_CONFIG_TAIL

// updatedAt is null here but an empty string in DEFAULT_RULE_PROVIDER.
#define DEFAULT_PROXY_PROVIDER                                                   \
  R"({"name":"","type":"Proxy","vehicleType":"File","proxies":[],"testUrl":"",)" \
  R"("expectedStatus":"","updatedAt":null,"subscriptionInfo":null})"

#define DEFAULT_RULE R"({"type":"Domain","index":0,"payload":"","proxy":"","size":0})"

#define DEFAULT_RULE_PROVIDER                                                           \
  R"({"behavior":"Domain","format":"YamlRule","name":"","ruleCount":0,"type":"Proxy",)" \
  R"("updatedAt":"","vehicleType":"File"})"

#define DEFAULT_METADATA                                                                    \
  R"({"network":"tcp","type":"HTTP","sourceIP":"","destinationIP":"","sourceGeoIP":null,)"  \
  R"("destinationGeoIP":null,"sourceIPASN":"","destinationIPASN":"","sourcePort":"",)"      \
  R"("destinationPort":"","inboundIP":"","inboundPort":"","inboundName":"",)"               \
  R"("inboundUser":"","host":"","dnsMode":"normal","uid":0,"process":"","processPath":"",)" \
  R"("specialProxy":"","specialRules":"","remoteDestination":"","dscp":0,"sniffHost":""})"

#define DEFAULT_CONNECTION                                                              \
  R"({"id":"","metadata":)" DEFAULT_METADATA                                            \
  R"(,"upload":0,"download":0,"start":"","chains":[],"providerChains":null,"rule":"",)" \
  R"("rulePayload":""})"

// connections is null, not [], since reading and writing keep the two apart.
#define DEFAULT_CONNECTIONS R"({"downloadTotal":0,"uploadTotal":0,"connections":null,"memory":0})"

}  // namespace mihomo::testing
