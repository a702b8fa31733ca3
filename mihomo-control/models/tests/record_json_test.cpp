/*
 * Pins the JSON contract of the model records: what each reads, what it refuses and the exact text
 * it writes for the front end. Tables of cases feed one parameterised test, which sends the input
 * through round_trip for the row's record type and then compares the whole text, a part of it, or
 * the failure message. The input uses the core's keys, many of them in kebab case, while the
 * output uses camelCase in a fixed order. ErrorResponse is only read, so it has a separate test at
 * the end that looks at its message directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "error/testing/result_assertions.hpp"
#include "mihomo-control/models/base_config.hpp"
#include "mihomo-control/models/connection.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "mihomo-control/models/tests/default_texts.hpp"
#include "mihomo-control/models/version.hpp"

namespace mihomo {
namespace {

// Reads `input` as T and writes it back in the front end's form.
template <class T>
Result<std::string> round_trip(std::string_view input) {
  // A failed read leaves the function here with its error, which the kFailure rows then inspect.
  // Only a record that was read completely reaches the writer.
  QN_TRY(T record, deserialize_json<T>(input));
  return serialize_json(record);
}

using RoundTrip = Result<std::string> (*)(std::string_view);

// Chooses how a row's expected text is matched. kText is the strictest, as it also catches a
// member that is added, lost or moved; the other two search for a substring and say nothing about
// the rest of the text.
enum class Expect {
  kText,     // exactly the written text
  kPart,     // a part of the written text
  kFailure,  // a part of the failure text
};

// One row of a table. The views point at string literals, which live for the whole program, so
// rows can be copied into the test framework without owning any text. The record type appears only
// inside the function pointer, which is what lets rows for different records share one struct and
// one test body.
struct Case {
  // Becomes the last part of the test's name, so within one table it must be unique and use only
  // letters, digits and underscores. GoogleTest rejects a duplicate or a name with a space or
  // hyphen.
  const char* label;
  // An instance of the template above, such as &round_trip<Proxy>. It must match the record that
  // the row is about, because nothing else in the row names the type.
  RoundTrip round_trip;
  // Kebab keys are the ones that fill fields. Given
  // {"dialer-proxy":"core","dialerProxy":"other","later":true}, Proxy writes dialerProxy once,
  // with "core"; the camelCase twin counts as an unknown member and is dropped because that key is
  // already written, while later is kept after providerName. An unknown member given twice keeps
  // the later value, but a known field given twice is an error, reported under its input key, as
  // in "duplicate field `dialer-proxy`".
  std::string_view input;
  // For kPart, the ends of the fragment matter. One that runs on to the closing brace, such as
  // "sniffHost":"","newer":1}, also proves that newer comes last in its object. For kFailure, a
  // short piece such as 65536 is enough to show that the message names the refused value, and it
  // leaves the position out of the comparison.
  std::string_view expected;
  // Rows with four entries take this default and compare the full text, so a row that holds only a
  // fragment must say kPart.
  Expect expect = Expect::kText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it, a failing row would be printed as raw bytes instead of its label.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Empty because a row carries its whole input and expectation; there is no setup and no state
// shared between cases.
class RecordJsonTest : public ::testing::TestWithParam<Case> {};

// Passed as the name generator to each INSTANTIATE_TEST_SUITE_P below, so a test is listed by its
// label and not by its index in the table. Rows can then be moved without renaming tests.
std::string label(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

// Runs one row. The failure branch comes first and returns, since a failed result has no text to
// compare. The other two modes share the check that reading succeeded. For example,
// {"routing-mark":2147483648} read as Proxy is one above the int32 maximum, so the row passes when
// the message contains 2147483648; {"type":"vless"} must succeed and contain "type":"vless"
// somewhere in the written proxy.
TEST_P(RecordJsonTest, ReadsAndWritesTheFrontEndForm) {
  const Case& c = GetParam();
  Result<std::string> written = c.round_trip(c.input);
  if (c.expect == Expect::kFailure) {
    // The streamed text is evaluated only when the assertion fails, which is just when a value
    // exists to be shown.
    ASSERT_FALSE(written.ok()) << "wrote " << *written;
    EXPECT_NE(written.error().message().find(c.expected), std::string::npos) << written.error().message();
    return;
  }
  // Stops the test on a failed read, so the comparisons below can use the written text.
  QN_ASSERT_OK(written) << written.error().message();
  if (c.expect == Expect::kPart) {
    EXPECT_NE(written->find(c.expected), std::string::npos) << *written;
  } else {
    // The whole text must match, including the order of the keys and the absence of spaces.
    EXPECT_EQ(*written, c.expected);
  }
}

// clang-format off
const Case kProxyCases[] = {
    {"EmptyObjectIsTheDefaultProxy", &round_trip<Proxy>, "{}", DEFAULT_PROXY},
    {"NullOptionalsAreLeftOut", &round_trip<Proxy>, R"({"now":null,"all":null})", DEFAULT_PROXY},
    {"HiddenFalseComesFirst", &round_trip<Proxy>, R"({"hidden":false})",
     R"({"hidden":false,"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,)"
     R"("type":"Direct","xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"",)"
     R"("dialerProxy":"","routingMark":0,"providerName":""})"},
    {"GroupKeepsItsMembers", &round_trip<Proxy>,
     R"({"name":"G","type":"Selector","now":"a","all":["a","b"],"fixed":"","testUrl":"u",)"
     R"("expectedStatus":"*","icon":"","hidden":true})",
     R"({"all":["a","b"],"expectedStatus":"*","fixed":"","hidden":true,"icon":"","now":"a",)"
     R"("testUrl":"u","alive":false,"history":[],"extra":{},"name":"G","udp":false,"uot":false,)"
     R"("type":"Selector","xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"",)"
     R"("dialerProxy":"","routingMark":0,"providerName":""})"},
    {"KebabKeysBecomeCamelCase", &round_trip<Proxy>,
     R"({"dialer-proxy":"d","routing-mark":-1,"provider-name":"p","id":"x"})",
     R"({"id":"x","alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,)"
     R"("type":"Direct","xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"",)"
     R"("dialerProxy":"d","routingMark":-1,"providerName":"p"})"},
    {"HistoryAndExtraKeepTheirEntries", &round_trip<Proxy>,
     R"({"alive":true,"history":[{"time":"t1","delay":12},["t2",65535]],)"
     R"("extra":{"http://a":{"alive":true,"history":[{"time":"t3","delay":0}]},"http://b":[false]}})",
     R"({"alive":true,"history":[{"time":"t1","delay":12},{"time":"t2","delay":65535}],)"
     R"("extra":{"http://a":{"alive":true,"history":[{"time":"t3","delay":0}]},)"
     R"("http://b":{"alive":false,"history":[]}},"name":"","udp":false,"uot":false,)"
     R"("type":"Direct","xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"",)"
     R"("dialerProxy":"","routingMark":0,"providerName":""})"},
    {"UnknownMemberFollowsProviderName", &round_trip<Proxy>,
     R"({"future":{"list":[1,2]},"type":"Vless"})",
     R"({"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,"type":"Vless",)"
     R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"","dialerProxy":"",)"
     R"("routingMark":0,"providerName":"","future":{"list":[1,2]}})"},
    {"RepeatedUnknownMemberKeepsTheLater", &round_trip<Proxy>,
     R"({"x":1,"x":18446744073709551615})",
     R"({"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,"type":"Direct",)"
     R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"","dialerProxy":"",)"
     R"("routingMark":0,"providerName":"","x":18446744073709551615})"},
    {"CamelCaseTwinOfAWrittenKeyIsNotWrittenTwice", &round_trip<Proxy>,
     R"({"dialer-proxy":"core","dialerProxy":"other","later":true})",
     R"({"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,"type":"Direct",)"
     R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"","dialerProxy":"core",)"
     R"("routingMark":0,"providerName":"","later":true})"},
    {"UnlistedTypeIsWrittenBack", &round_trip<Proxy>, R"({"type":"vless"})",
     R"("type":"vless")", Expect::kPart},
    {"EmptyTypeIsUnknown", &round_trip<Proxy>, R"({"type":""})",
     R"({"alive":false,"history":[],"extra":{},"name":"","udp":false,"uot":false,"type":"",)"
     R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"interface":"","dialerProxy":"",)"
     R"("routingMark":0,"providerName":""})"},
    {"TypeNullFails", &round_trip<Proxy>, R"({"type":null})", "invalid type: null", Expect::kFailure},
    {"TypeNumberFails", &round_trip<Proxy>, R"({"type":1})", "invalid type: integer `1`", Expect::kFailure},
    {"NameTwiceFails", &round_trip<Proxy>, R"({"name":"a","name":"b"})",
     "duplicate field `name`", Expect::kFailure},
    {"DialerProxyTwiceNamesTheCoreKey", &round_trip<Proxy>,
     R"({"dialer-proxy":"a","dialer-proxy":"b"})", "duplicate field `dialer-proxy`", Expect::kFailure},
    {"RoutingMarkAboveInt32Fails", &round_trip<Proxy>, R"({"routing-mark":2147483648})",
     "2147483648", Expect::kFailure},
    {"RoutingMarkFractionFails", &round_trip<Proxy>, R"({"routing-mark":1.0})",
     "invalid type: floating point", Expect::kFailure},
    {"AliveNullFails", &round_trip<Proxy>, R"({"alive":null})", "invalid type: null", Expect::kFailure},
    {"NameNullFails", &round_trip<Proxy>, R"({"name":null})", "invalid type: null", Expect::kFailure},
    {"RoutingMarkNullFails", &round_trip<Proxy>, R"({"routing-mark":null})",
     "invalid type: null", Expect::kFailure},
    {"HistoryDelayAboveUint16Fails", &round_trip<Proxy>,
     R"({"history":[{"time":"t","delay":65536}]})", "65536", Expect::kFailure},
    {"HistoryDelayNegativeFails", &round_trip<Proxy>, R"({"history":[{"delay":-1}]})", "-1",
     Expect::kFailure},
    {"ArrayIsNoProxy", &round_trip<Proxy>, "[]", "expected struct Proxy", Expect::kFailure},
    {"TrailingTextFails", &round_trip<Proxy>, "{} x", "trailing characters", Expect::kFailure},
    {"TrailingWhiteSpaceIsAccepted", &round_trip<Proxy>, "{} \n", DEFAULT_PROXY},
};

// Small records that, unlike Proxy, can be read from an array by position. Missing places take
// defaults, so [] gives {"time":"","delay":0}, but a surplus element fails: ["t",1,2] has three
// for two fields. ProxyDelay drops the message of a time-out and is left with delay 0, so zero
// also stands for a reply without a delay. Its limit is uint32, whereas a history entry stops at
// 65535. One bad group fails the entire list. In the proxies map a repeated name keeps the later
// entry, though a repeated proxies field is refused.
const Case kDelayAndListCases[] = {
    {"DelayHistoryFromEmptyArray", &round_trip<DelayHistory>, "[]", R"({"time":"","delay":0})"},
    {"DelayHistoryFromArrayOfThreeFails", &round_trip<DelayHistory>, R"(["t",1,2])",
     "trailing", Expect::kFailure},
    {"DelayHistoryFromStringFails", &round_trip<DelayHistory>, R"("t")",
     "expected struct DelayHistory", Expect::kFailure},
    {"ExtraDropsUnknownMembers", &round_trip<Extra>, R"({"alive":true,"other":[1]})",
     R"({"alive":true,"history":[]})"},
    {"ProxyDelayOfATimeOutIsZero", &round_trip<ProxyDelay>, R"({"message":"Timeout"})",
     R"({"delay":0})"},
    {"ProxyDelayKeepsUint32", &round_trip<ProxyDelay>, R"({"delay":4294967295})",
     R"({"delay":4294967295})"},
    {"ProxyDelayAboveUint32Fails", &round_trip<ProxyDelay>, R"({"delay":4294967296})",
     "4294967296", Expect::kFailure},
    {"EmptyGroups", &round_trip<Groups>, "{}", R"({"proxies":[]})"},
    {"GroupsFromArrayOfEmptyList", &round_trip<Groups>, "[[]]", R"({"proxies":[]})"},
    {"GroupsWithOneGroup", &round_trip<Groups>, R"({"proxies":[{}]})",
     R"({"proxies":[)" DEFAULT_PROXY "]}"},
    {"GroupsWithBadGroupFails", &round_trip<Groups>, R"({"proxies":[{"alive":1}]})",
     "invalid type: integer `1`, expected a boolean", Expect::kFailure},
    {"EmptyProxies", &round_trip<Proxies>, "{}", R"({"proxies":{}})"},
    {"ProxiesKeepTheLaterOfTwoNames", &round_trip<Proxies>,
     R"({"proxies":{"a":{"name":"first"},"a":{"name":"second"}}})", R"("name":"second")", Expect::kPart},
    {"ProxiesTwiceFails", &round_trip<Proxies>, R"({"proxies":{},"proxies":{}})",
     "duplicate field `proxies`", Expect::kFailure},
};

// Null is treated field by field: updatedAt and subscriptionInfo accept it and write it back as
// null, while testUrl refuses it. The subscription keys are capitalised on both sides, so
// {"upload":5} matches nothing and leaves Upload at 0. Its figures are signed 64-bit: -1 is kept,
// and 9223372036854775808, one above the maximum, fails. Four array elements fill the four figures
// in order, and a fifth is an error. ProxyProvider itself keeps unknown members after
// subscriptionInfo and cannot be read from an array.
const Case kProviderCases[] = {
    {"EmptyObjectIsTheDefaultProvider", &round_trip<ProxyProvider>, "{}", DEFAULT_PROXY_PROVIDER},
    {"NullSubscriptionStaysNull", &round_trip<ProxyProvider>,
     R"({"subscriptionInfo":null,"updatedAt":"2025-01-01T00:00:00Z"})",
     R"({"name":"","type":"Proxy","vehicleType":"File","proxies":[],"testUrl":"",)"
     R"("expectedStatus":"","updatedAt":"2025-01-01T00:00:00Z","subscriptionInfo":null})"},
    {"TestUrlNullFails", &round_trip<ProxyProvider>, R"({"testUrl":null})",
     "invalid type: null", Expect::kFailure},
    {"LowerCaseSubscriptionKeysAreDropped", &round_trip<ProxyProvider>,
     R"({"subscriptionInfo":{"upload":5}})",
     R"("subscriptionInfo":{"Upload":0,"Download":0,"Total":0,"Expire":0})", Expect::kPart},
    {"InlineVehicleAndLowerCaseOther", &round_trip<ProxyProvider>,
     R"({"vehicleType":"inline","type":"Rule"})", R"("type":"Rule","vehicleType":"inline")", Expect::kPart},
    {"UnknownMemberFollowsSubscriptionInfo", &round_trip<ProxyProvider>, R"({"extra":[1]})",
     R"("subscriptionInfo":null,"extra":[1]})", Expect::kPart},
    {"ArrayIsNoProvider", &round_trip<ProxyProvider>, "[]", "expected struct ProxyProvider",
     Expect::kFailure},
    {"SubscriptionFromOneFigure", &round_trip<SubScriptionInfo>, R"({"Upload":1})",
     R"({"Upload":1,"Download":0,"Total":0,"Expire":0})"},
    {"SubscriptionKeepsNegative", &round_trip<SubScriptionInfo>, R"({"Total":-1,"Expire":0})",
     R"({"Upload":0,"Download":0,"Total":-1,"Expire":0})"},
    {"SubscriptionFromArrayOfFour", &round_trip<SubScriptionInfo>, "[1,2,3,4]",
     R"({"Upload":1,"Download":2,"Total":3,"Expire":4})"},
    {"SubscriptionFromArrayOfFiveFails", &round_trip<SubScriptionInfo>, "[1,2,3,4,5]",
     "trailing", Expect::kFailure},
    {"SubscriptionAboveInt64Fails", &round_trip<SubScriptionInfo>,
     R"({"Total":9223372036854775808})", "9223372036854775808", Expect::kFailure},
    {"SubscriptionFractionFails", &round_trip<SubScriptionInfo>, R"({"Expire":1.5})",
     "invalid type: floating point", Expect::kFailure},
    {"SubscriptionNullFails", &round_trip<SubScriptionInfo>, R"({"Expire":null})",
     "invalid type: null", Expect::kFailure},
    {"EmptyProxyProviders", &round_trip<ProxyProviders>, "{}", R"({"providers":{}})"},
    {"ProxyProvidersKeepTheLaterOfTwoNames", &round_trip<ProxyProviders>,
     R"({"providers":{"p":{"name":"old"},"p":{"name":"new"}}})", R"("name":"new")", Expect::kPart},
    {"ProxyProvidersWithBadProviderFails", &round_trip<ProxyProviders>,
     R"({"providers":{"p":{"testUrl":null}}})", "invalid type: null", Expect::kFailure},
    {"EmptyRuleProviders", &round_trip<RuleProviders>, "{}", R"({"providers":{}})"},
};

// The list and its entries differ: Rules can be read from [] and skips members it does not know,
// while Rule refuses an array and keeps unknown members after size. Type, behavior and format come
// back in the case they were sent, so "GEOIP" does not become "GeoIP". A rule's size is a signed
// 32-bit number and may be -1; a provider's ruleCount is unsigned 32-bit, so 4294967295 passes and
// both -1 and 4294967296 fail. Here updatedAt is a plain string and null is refused, unlike in
// ProxyProvider.
const Case kRuleCases[] = {
    {"EmptyRules", &round_trip<Rules>, "{}", R"({"rules":[]})"},
    {"RulesFromEmptyArray", &round_trip<Rules>, "[]", R"({"rules":[]})"},
    {"RulesNullFails", &round_trip<Rules>, R"({"rules":null})", "invalid type: null", Expect::kFailure},
    {"RulesSkipOtherMembers", &round_trip<Rules>, R"({"other":{"a":[1]},"rules":[{}]})",
     R"({"rules":[)" DEFAULT_RULE "]}"},
    {"EmptyObjectIsTheDefaultRule", &round_trip<Rule>, "{}", DEFAULT_RULE},
    {"RuleTypeKeepsItsCase", &round_trip<Rule>, R"({"type":"GEOIP","size":-1})",
     R"({"type":"GEOIP","index":0,"payload":"","proxy":"","size":-1})"},
    {"RuleExtraMemberFollowsSize", &round_trip<Rule>,
     R"({"type":"GeoIP","extra":{"hitCount":3},"index":2})",
     R"({"type":"GeoIP","index":2,"payload":"","proxy":"","size":0,"extra":{"hitCount":3}})"},
    {"RuleSizeAboveInt32Fails", &round_trip<Rule>, R"({"size":2147483648})", "2147483648",
     Expect::kFailure},
    {"RuleIndexFractionFails", &round_trip<Rule>, R"({"index":1.5})",
     "invalid type: floating point", Expect::kFailure},
    {"RuleIndexNullFails", &round_trip<Rule>, R"({"index":null})", "invalid type: null", Expect::kFailure},
    {"RulePayloadTwiceFails", &round_trip<Rule>, R"({"payload":"a","payload":"b"})",
     "duplicate field `payload`", Expect::kFailure},
    {"ArrayIsNoRule", &round_trip<Rule>, "[]", "expected struct Rule", Expect::kFailure},
    {"EmptyObjectIsTheDefaultRuleProvider", &round_trip<RuleProvider>, "{}",
     DEFAULT_RULE_PROVIDER},
    {"RuleProviderKeepsSpellings", &round_trip<RuleProvider>,
     R"({"behavior":"classical","format":"mrs","ruleCount":4294967295})",
     R"({"behavior":"classical","format":"mrs","name":"","ruleCount":4294967295,"type":"Proxy",)"
     R"("updatedAt":"","vehicleType":"File"})"},
    {"RuleProviderCountNegativeFails", &round_trip<RuleProvider>, R"({"ruleCount":-1})", "-1",
     Expect::kFailure},
    {"RuleProviderCountAboveUint32Fails", &round_trip<RuleProvider>,
     R"({"ruleCount":4294967296})", "4294967296", Expect::kFailure},
    {"RuleProviderUpdatedAtNullFails", &round_trip<RuleProvider>, R"({"updatedAt":null})",
     "invalid type: null", Expect::kFailure},
    {"ArrayIsNoRuleProvider", &round_trip<RuleProvider>, "[]", "expected struct RuleProvider",
     Expect::kFailure},
};

// Null and an empty list are different answers and must both survive: connections stays null or []
// as it was sent, and so do providerChains and sourceGeoIP. The chains and metadata members refuse
// null. Byte counts are unsigned 64-bit, so 18446744073709551615 is kept exactly, which a double
// could not do. Ports in the metadata are strings, so the number 443 fails. An error deep inside
// one connection, such as dscp 256 where the maximum is 255, fails the entire snapshot.
const Case kConnectionCases[] = {
    {"EmptyObjectIsTheDefaultSnapshot", &round_trip<Connections>, "{}", DEFAULT_CONNECTIONS},
    {"NullConnectionsStayNull", &round_trip<Connections>, R"({"connections":null})",
     DEFAULT_CONNECTIONS},
    {"EmptyConnectionsStayEmpty", &round_trip<Connections>, R"({"connections":[]})",
     R"({"downloadTotal":0,"uploadTotal":0,"connections":[],"memory":0})"},
    {"SnapshotExtraFollowsMemory", &round_trip<Connections>,
     R"({"memory":5,"uploadTotal":18446744073709551615,"x":null})",
     R"({"downloadTotal":0,"uploadTotal":18446744073709551615,"connections":null,"memory":5,)"
     R"("x":null})"},
    {"ArrayIsNoSnapshot", &round_trip<Connections>, "[]", "expected struct Connections", Expect::kFailure},
    {"EmptyObjectIsTheDefaultConnection", &round_trip<Connection>, "{}", DEFAULT_CONNECTION},
    {"ConnectionKeepsUint64", &round_trip<Connection>, R"({"upload":18446744073709551615})",
     R"("upload":18446744073709551615)", Expect::kPart},
    {"ConnectionNegativeUploadFails", &round_trip<Connection>, R"({"upload":-1})", "-1", Expect::kFailure},
    {"ConnectionFractionFails", &round_trip<Connection>, R"({"upload":1.5})",
     "invalid type: floating point", Expect::kFailure},
    {"ConnectionMetadataNullFails", &round_trip<Connection>, R"({"metadata":null})",
     "invalid type: null", Expect::kFailure},
    {"ConnectionChainsNullFails", &round_trip<Connection>, R"({"chains":null})",
     "invalid type: null", Expect::kFailure},
    {"ConnectionExtraFollowsRulePayload", &round_trip<Connection>,
     R"({"chains":["DIRECT"],"providerChains":[],"newer":"x"})",
     R"("chains":["DIRECT"],"providerChains":[],"rule":"","rulePayload":"","newer":"x"})", Expect::kPart},
    {"ArrayIsNoConnection", &round_trip<Connection>, "[]", "expected struct Connection", Expect::kFailure},
    {"EmptyObjectIsTheDefaultMetadata", &round_trip<ConnectionMetaData>, "{}", DEFAULT_METADATA},
    {"MetadataSpellings", &round_trip<ConnectionMetaData>,
     R"({"network":"udp","dnsMode":"fake-ip","type":"Socks5","sourceGeoIP":[]})",
     R"({"network":"udp","type":"Socks5","sourceIP":"","destinationIP":"","sourceGeoIP":[],)", Expect::kPart},
    {"MetadataUnknownSpellings", &round_trip<ConnectionMetaData>,
     R"({"network":"TCP","type":"Shadowsocks","dnsMode":"fakeip"})",
     R"({"network":"TCP","type":"Shadowsocks",)", Expect::kPart},
    {"MetadataExtraFollowsSniffHost", &round_trip<ConnectionMetaData>, R"({"newer":1})",
     R"("sniffHost":"","newer":1})", Expect::kPart},
    {"MetadataDscpAboveUint8Fails", &round_trip<ConnectionMetaData>, R"({"dscp":256})", "256",
     Expect::kFailure},
    {"MetadataNegativeUidFails", &round_trip<ConnectionMetaData>, R"({"uid":-1})", "-1", Expect::kFailure},
    {"MetadataNumericPortFails", &round_trip<ConnectionMetaData>, R"({"sourcePort":443})",
     "invalid type: integer `443`, expected a string", Expect::kFailure},
    {"ArrayIsNoMetadata", &round_trip<ConnectionMetaData>, "[]",
     "expected struct ConnectionMetaData", Expect::kFailure},
    {"BadMetadataFailsTheSnapshot", &round_trip<Connections>,
     R"({"connections":[{"metadata":{"dscp":256}}]})", "256", Expect::kFailure},
};

// The output order is fixed by the record and not by the input: build arrives first, yet it is
// written after meta and version. The unknown member keeps its nested value whole.
const Case kVersionCases[] = {
    {"EmptyObjectIsTheDefaultVersion", &round_trip<MihomoVersion>, "{}",
     R"({"meta":false,"version":""})"},
    {"VersionKeepsExtraMembersAfterVersion", &round_trip<MihomoVersion>,
     R"({"build":{"go":"1.24"},"version":"v1.19.2","meta":true})",
     R"({"meta":true,"version":"v1.19.2","build":{"go":"1.24"}})"},
    {"VersionFromArrayFails", &round_trip<MihomoVersion>, "[]", "expected struct MihomoVersion",
     Expect::kFailure},
    {"VersionMetaNullFails", &round_trip<MihomoVersion>, R"({"meta":null})",
     "invalid type: null", Expect::kFailure},
    {"VersionTwiceFails", &round_trip<MihomoVersion>, R"({"version":"a","version":"b"})",
     "duplicate field `version`", Expect::kFailure},
};

// A camelCase twin is dropped only if its key is really written. A mixedPort beside mixed-port
// disappears, but gsoMaxSize inside tun stays as an unknown member, since the unset option writes
// nothing under that name. GeoX and the mux option keep no unknown members at all. A mux-option of
// null is absent, while one with only unknown keys is written as {}. Ports end at 65535, but
// routing-mark is 64-bit here and accepts the 2147483648 that Proxy refuses. An unmatched key such
// as external-controller keeps its kebab spelling at the end.
const Case kBaseConfigCases[] = {
    {"EmptyObjectIsTheDefaultConfig", &round_trip<BaseConfig>, "{}", DEFAULT_BASE_CONFIG},
    {"LowerCaseLogLevelIsWrittenInCapitals", &round_trip<BaseConfig>,
     R"({"log-level":"warning"})", R"("logLevel":"WARNING")", Expect::kPart},
    {"MixedCaseLogLevelFails", &round_trip<BaseConfig>, R"({"log-level":"Warning"})",
     "unknown variant `Warning`, expected one of `DEBUG`, `INFO`, `WARNING`, `ERROR`, "
     "`SILENT`, `debug`, `info`, `warning`, `error`, `silent`",
     Expect::kFailure},
    {"LowerCaseFindProcessMode", &round_trip<BaseConfig>,
     R"({"find-process-mode":"strict","mode":"global"})",
     R"("findProcessMode":"Strict")", Expect::kPart},
    {"UpperCaseFindProcessModeFails", &round_trip<BaseConfig>, R"({"find-process-mode":"OFF"})",
     "unknown variant `OFF`, expected one of `Strict`, `Always`, `Off`, `strict`, `always`, "
     "`off`",
     Expect::kFailure},
    {"ModeFromTaggedObject", &round_trip<BaseConfig>, R"({"mode":{"direct":null}})",
     R"("mode":"direct")", Expect::kPart},
    {"CapitalisedModeFails", &round_trip<BaseConfig>, R"({"mode":"Global"})",
     "unknown variant `Global`, expected one of `rule`, `global`, `direct`", Expect::kFailure},
    {"ModeNumberFails", &round_trip<BaseConfig>, R"({"mode":1})", "invalid type: integer `1`",
     Expect::kFailure},
    {"LogLevelTaggedObjectFails", &round_trip<BaseConfig>, R"({"log-level":{"info":null}})",
     "invalid type: map", Expect::kFailure},
    {"TunWithoutMtuLeavesItOut", &round_trip<BaseConfig>,
     R"({"tun":{"enable":true,"stack":"gvisor","mtu":null,"dns-hijack":["0.0.0.0:53"]}})",
     R"("tun":{"enable":true,"device":"","stack":"gvisor","dnsHijack":["0.0.0.0:53"],)"
     R"("autoRoute":false,"autoDetectInterface":false,"fileDescriptor":0},)", Expect::kPart},
    {"TunOptionalsAreWrittenWhenSet", &round_trip<BaseConfig>,
     R"({"tun":{"mtu":9000,"exclude-src-port":[53],"udp-timeout":300,"include-android-user":[-1],)"
     R"("file-descriptor":-3,"future":1}})",
     R"("tun":{"enable":false,"device":"","stack":"Mixed","dnsHijack":[],"autoRoute":false,)"
     R"("autoDetectInterface":false,"mtu":9000,"excludeSrcPort":[53],"includeAndroidUser":[-1],)"
     R"("udpTimeout":300,"fileDescriptor":-3,"future":1},)", Expect::kPart},
    {"TunPortAboveUint16Fails", &round_trip<BaseConfig>,
     R"({"tun":{"exclude-dst-port":[65536]}})", "65536", Expect::kFailure},
    {"TuicServerWithMux", &round_trip<BaseConfig>,
     R"({"tuic-server":{"enable":true,"users":{"u":"p"},"mux-option":{"padding":null,"brutal":)"
     R"({"enabled":true,"up":"10","other":1}},"max-idle-time":15000}})",
     R"("tuicServer":{"enable":true,"listen":"","users":{"u":"p"},"certificate":"",)"
     R"("privateKey":"","echKey":"","maxIdleTime":15000,)"
     R"("muxOption":{"brutal":{"enabled":true,"up":"10"}}},)", Expect::kPart},
    {"MuxOptionWithNothingIsEmpty", &round_trip<BaseConfig>,
     R"({"tuic-server":{"mux-option":{"unknown":[1]}}})",
     R"("echKey":"","muxOption":{}},)", Expect::kPart},
    {"MuxOptionNullIsAbsent", &round_trip<BaseConfig>, R"({"tuic-server":{"mux-option":null}})",
     R"("tuicServer":)" DEFAULT_TUIC ",", Expect::kPart},
    {"BrutalEnabledNullFails", &round_trip<BaseConfig>,
     R"({"tuic-server":{"mux-option":{"brutal":{"enabled":null}}}})", "invalid type: null",
     Expect::kFailure},
    {"BrutalUpTwiceFails", &round_trip<BaseConfig>,
     R"({"tuic-server":{"mux-option":{"brutal":{"up":"1","up":"2"}}}})", "duplicate field `up`",
     Expect::kFailure},
    {"MuxOptionFromArray", &round_trip<BaseConfig>,
     R"({"tuic-server":{"mux-option":[true,[false,"u","d"]]}})",
     R"("muxOption":{"padding":true,"brutal":{"enabled":false,"up":"u","down":"d"}}},)", Expect::kPart},
    {"MuxOptionFromStringFails", &round_trip<BaseConfig>,
     R"({"tuic-server":{"mux-option":"x"}})", "expected struct MuxOption", Expect::kFailure},
    {"GeoXUrlDropsUnknownAndCamelKeys", &round_trip<BaseConfig>,
     R"({"geox-url":{"geo-ip":"a","geoSite":"b","extra":1}})",
     R"("geoxUrl":{"geoIp":"a","mmdb":"","asn":"","geoSite":""},)", Expect::kPart},
    {"GeoXUrlFromArrayOfFour", &round_trip<BaseConfig>,
     R"({"geox-url":["a","b","c","d"]})",
     R"("geoxUrl":{"geoIp":"a","mmdb":"b","asn":"c","geoSite":"d"},)", Expect::kPart},
    {"GeoXUrlFromArrayOfFiveFails", &round_trip<BaseConfig>,
     R"({"geox-url":["a","b","c","d","e"]})", "trailing", Expect::kFailure},
    {"GeoXUrlNullMemberFails", &round_trip<BaseConfig>, R"({"geox-url":{"mmdb":null}})",
     "invalid type: null", Expect::kFailure},
    {"UnmatchedKeyFollowsDisableKeepAlive", &round_trip<BaseConfig>,
     R"({"external-controller":"127.0.0.1:9090","mixed-port":7890,"authentication":["u"]})",
     R"("disableKeepAlive":false,"external-controller":"127.0.0.1:9090"})", Expect::kPart},
    {"CamelCaseTwinOfAPortIsNotWrittenTwice", &round_trip<BaseConfig>,
     R"({"mixedPort":2,"mixed-port":1})",
     R"({"port":0,"socksPort":0,"redirPort":0,"tproxyPort":0,"mixedPort":1,"tun":)" DEFAULT_TUN
     R"(,"tuicServer":)" DEFAULT_TUIC "," BASE_CONFIG_TAIL},
    {"TwinOfAnOmittedKeyIsKept", &round_trip<BaseConfig>, R"({"tun":{"gsoMaxSize":9}})",
     R"("fileDescriptor":0,"gsoMaxSize":9},)", Expect::kPart},
    {"MixedPortAboveUint16Fails", &round_trip<BaseConfig>, R"({"mixed-port":70000})", "70000",
     Expect::kFailure},
    {"NegativePortFails", &round_trip<BaseConfig>, R"({"port":-1})", "-1", Expect::kFailure},
    {"RoutingMarkKeepsInt64", &round_trip<BaseConfig>,
     R"({"routing-mark":2147483648,"keep-alive-idle":-9223372036854775808})",
     R"("routingMark":2147483648,)", Expect::kPart},
    {"PortTwiceFails", &round_trip<BaseConfig>, R"({"port":1,"port":2})",
     "duplicate field `port`", Expect::kFailure},
    {"ArrayIsNoConfig", &round_trip<BaseConfig>, "[]", "expected struct BaseConfig", Expect::kFailure},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Proxy, RecordJsonTest, ::testing::ValuesIn(kProxyCases), label);
// A table runs only through a line like this one, so a new table needs its own. The first argument
// prefixes the test name, giving for example
// DelayAndLists/RecordJsonTest.ReadsAndWritesTheFrontEndForm/EmptyGroups, which can be used to
// filter a run.
INSTANTIATE_TEST_SUITE_P(DelayAndLists, RecordJsonTest, ::testing::ValuesIn(kDelayAndListCases), label);
INSTANTIATE_TEST_SUITE_P(Providers, RecordJsonTest, ::testing::ValuesIn(kProviderCases), label);
INSTANTIATE_TEST_SUITE_P(Rules, RecordJsonTest, ::testing::ValuesIn(kRuleCases), label);
INSTANTIATE_TEST_SUITE_P(Connections, RecordJsonTest, ::testing::ValuesIn(kConnectionCases), label);
INSTANTIATE_TEST_SUITE_P(Version, RecordJsonTest, ::testing::ValuesIn(kVersionCases), label);
INSTANTIATE_TEST_SUITE_P(BaseConfig, RecordJsonTest, ::testing::ValuesIn(kBaseConfigCases), label);

// A successful read does not mean that a message was sent. An object without one, such as
// {"error":{"code":1}}, still reads, with an empty message, and so does []. Unknown members are
// ignored, and a single array element is taken as the message.
TEST(ErrorResponseTest, ReadsTheCoreRefusal) {
  const std::pair<std::string_view, std::string_view> messages[] = {
      {"{}", ""},
      {R"({"error":{"code":1}})", ""},
      {R"({"message":"Body invalid","code":400})", "Body invalid"},
      {R"(["busy"])", "busy"},
      {"[]", ""},
  };
  // The input is streamed into the assertions because these rows share one test and have no label
  // of their own.
  for (const auto& [input, message] : messages) {
    Result<ErrorResponse> reply = deserialize_json<ErrorResponse>(input);
    QN_ASSERT_OK(reply) << input << ": " << reply.error().message();
    EXPECT_EQ(reply->message, message) << input;
  }
  // These must fail instead of falling back to an empty message: null is not treated as a missing
  // member, a repeated message is not resolved to either value, a second array element is surplus,
  // and a bare string is not a record.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"message":null})", "invalid type: null, expected a string"},
      {R"({"message":"a","message":"b"})", "duplicate field `message`"},
      {R"(["a","b"])", "trailing characters"},
      {R"("busy")", "expected struct ErrorResponse"},
  };
  for (const auto& [input, failure] : failures) {
    Result<ErrorResponse> reply = deserialize_json<ErrorResponse>(input);
    // ASSERT ends the test here, since the next line reads the error, which exists only after a
    // failed read.
    ASSERT_FALSE(reply.ok()) << input;
    EXPECT_NE(reply.error().message().find(failure), std::string::npos) << reply.error().message();
  }
}

}  // namespace
}  // namespace mihomo
