/*
 * Checks how enumerations travel between JSON text and C++ values. Open ones keep a string they do
 * not recognise and write it back unchanged, while closed ones refuse it and list the accepted
 * spellings. Tables of input and expected output run through one helper that turns failures into
 * text too, so both outcomes compare as plain strings. Further tests check the member behind a
 * spelling, and reading from an already parsed value, where the error carries no line or column.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/update_channel.hpp"

namespace mihomo {
namespace {

// Reads E and writes it back, folding a failure into the returned string behind "failed: ". A
// table row can then expect either outcome with one comparison, and the full error text, position
// included, is pinned.
template <class E>
std::string written(std::string_view input) {
  Result<E> value = deserialize_json<E>(input);
  if (!value.ok()) return "failed: " + value.error().message();
  return serialize_json(*value);
}

struct SpellingCase {
  // A plain function pointer hides the enumeration type, so one table can mix rows for Network,
  // DNSMode and others.
  std::string (*written)(std::string_view);
  std::string_view input;
  std::string_view expected;
};

// The spelling is compared with its case: "tcp" and "TCP" both come back as they were sent,
// neither folded into the other. Open does not mean untyped, as null and numbers still fail.
TEST(EnumJsonTest, OpenEnumerationsKeepSpellingsTheyDoNotKnow) {
  const SpellingCase cases[] = {
      {&written<Network>, R"("tcp")", R"("tcp")"},
      {&written<Network>, R"("TCP")", R"("TCP")"},
      {&written<DNSMode>, R"("redir-host")", R"("redir-host")"},
      {&written<DNSMode>, R"("fakeip")", R"("fakeip")"},
      {&written<ConnectionType>, R"("Socks5")", R"("Socks5")"},
      {&written<ConnectionType>, R"("SOCKS5")", R"("SOCKS5")"},
      {&written<RuleFormat>, R"("Yaml")", R"("Yaml")"},
      {&written<ProxyType>, R"("")", R"("")"},
      {&written<TunStack>, R"("gvisor")", R"("gvisor")"},
      {&written<ProxyType>, "null", "failed: invalid type: null, expected a string at line 1 column 4"},
      {&written<ProxyType>, "1", "failed: invalid type: integer `1`, expected a string at line 1 column 1"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.written(c.input), c.expected) << c.input;
}

// A round trip cannot show whether a spelling was recognised, since unknown text comes back too.
// This test therefore compares with the member itself or asks is_known().
TEST(EnumJsonTest, OpenEnumerationsMapTheirSpellingsToMembers) {
  EXPECT_EQ(*deserialize_json<Network>(R"("tcp")"), Network(NetworkKind::TCP));
  EXPECT_FALSE(deserialize_json<Network>(R"("TCP")")->is_known());
  EXPECT_EQ(deserialize_json<Network>(R"("TCP")")->as_str(), "TCP");
  // Member names need not match the JSON text: "redir-host" is Mapping, and "YamlRule" below is
  // Yaml.
  EXPECT_EQ(*deserialize_json<DNSMode>(R"("redir-host")"), DNSMode(DNSModeKind::Mapping));
  EXPECT_EQ(*deserialize_json<ConnectionType>(R"("Socks5")"), ConnectionType(ConnectionTypeKind::SOCKS5));
  EXPECT_EQ(*deserialize_json<ConnectionType>(R"("ShadowSocks")"), ConnectionType(ConnectionTypeKind::SHADOWSOCKS));
  EXPECT_EQ(*deserialize_json<RuleFormat>(R"("YamlRule")"), RuleFormat(RuleFormatKind::Yaml));
  EXPECT_EQ(*deserialize_json<RuleBehavior>(R"("IPCIDR")"), RuleBehavior(RuleBehaviorKind::IpCidr));
  EXPECT_EQ(*deserialize_json<ProxyType>(R"("LoadBalance")"), ProxyType(ProxyTypeKind::LoadBalance));
  EXPECT_EQ(*deserialize_json<VehicleType>(R"("Inline")"), VehicleType(VehicleTypeKind::Inline));
  EXPECT_FALSE(deserialize_json<ProxyType>(R"("")")->is_known());
  EXPECT_EQ(ProxyType(ProxyTypeKind::URLTest).as_str(), "URLTest");
}

// LogLevel and FindProcessMode accept two spellings for a member but write one, so "debug" comes
// back as "DEBUG". ClashMode also accepts an object with a single key and a null value, a form
// that LogLevel refuses. The column is where reading stopped: `"Debug"` is seven characters with
// its quotes, hence column 7, and the second key of the two-key object ends at column 21.
TEST(EnumJsonTest, ClosedEnumerationsAcceptOnlyTheirSpellings) {
  const SpellingCase cases[] = {
      {&written<LogLevel>, R"("debug")", R"("DEBUG")"},
      {&written<LogLevel>, R"("SILENT")", R"("SILENT")"},
      {&written<LogLevel>, R"("Debug")",
       "failed: unknown variant `Debug`, expected one of `DEBUG`, `INFO`, `WARNING`, `ERROR`, "
       "`SILENT`, `debug`, `info`, `warning`, `error`, `silent` at line 1 column 7"},
      {&written<LogLevel>, R"({"info":null})", "failed: invalid type: map, expected enum LogLevel at line 1 column 0"},
      {&written<FindProcessMode>, R"("off")", R"("Off")"},
      {&written<FindProcessMode>, R"("OFF")",
       "failed: unknown variant `OFF`, expected one of `Strict`, `Always`, `Off`, `strict`, "
       "`always`, `off` at line 1 column 5"},
      {&written<FindProcessMode>, "2",
       "failed: invalid type: integer `2`, expected enum FindProcessMode at line 1 column 1"},
      {&written<ClashMode>, R"("global")", R"("global")"},
      {&written<ClashMode>, R"("Global")",
       "failed: unknown variant `Global`, expected one of `rule`, `global`, `direct` at line 1 "
       "column 8"},
      {&written<ClashMode>, R"({"direct":null})", R"("direct")"},
      {&written<ClashMode>, R"({"direct":1})",
       "failed: invalid type: integer `1`, expected unit variant at line 1 column 11"},
      {&written<ClashMode>, R"({})", "failed: invalid length 0, expected map with a single key at line 1 column 2"},
      {&written<ClashMode>, R"({"rule":null,"global":null})",
       "failed: invalid length 2, expected map with a single key at line 1 column 21"},
      {&written<ClashMode>, R"({"Rule":null})",
       "failed: unknown variant `Rule`, expected one of `rule`, `global`, `direct` at line 1 "
       "column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written(c.input), c.expected) << c.input;
}

TEST(EnumJsonTest, UpgradeChannelComesFromTheCommandArgument) {
  Result<CoreUpdaterChannel> alpha = channel_from_command_arg("upgrade_core", "channel", json::JsonValue("alpha"));
  QN_ASSERT_OK(alpha);
  EXPECT_EQ(*alpha, CoreUpdaterChannel::alpha);
  EXPECT_EQ(channel_text(*alpha), "alpha");
  // The trailing underscore is only in C++, where auto is a keyword; the text is plain "auto".
  EXPECT_EQ(channel_text(CoreUpdaterChannel::auto_), "auto");

  // The argument may also be an object with one key and a null value, as for ClashMode.
  json::JsonValue tagged = *json::parse(R"({"release":null})");
  EXPECT_EQ(*channel_from_command_arg("upgrade_core", "channel", tagged), CoreUpdaterChannel::release);

  // Case matters here too. The message names the argument and the command before the reason, and
  // both come from the strings passed in.
  Result<CoreUpdaterChannel> capitalised =
      channel_from_command_arg("upgrade_core", "channel", json::JsonValue("Release"));
  ASSERT_FALSE(capitalised.ok());
  EXPECT_EQ(capitalised.error().message(),
            "invalid args `channel` for command `upgrade_core`: unknown variant `Release`, "
            "expected one of `release`, `alpha`, `auto`");

  Result<CoreUpdaterChannel> number = channel_from_command_arg("upgrade_core", "channel", json::JsonValue(1));
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().message(),
            "invalid args `channel` for command `upgrade_core`: invalid type: integer `1`, "
            "expected enum CoreUpdaterChannel");
}

// The lower-case spelling also works from a parsed value, and mixed case is refused there as it is
// from text.
TEST(EnumJsonTest, LogLevelReadsFromAParsedArgument) {
  EXPECT_EQ(*json::from_value<LogLevel>(json::JsonValue("warning")), LogLevel::WARNING);
  EXPECT_FALSE(json::from_value<LogLevel>(json::JsonValue("Warning")).ok());
}

}  // namespace
}  // namespace mihomo
