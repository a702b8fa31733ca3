#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "sample_records.hpp"

namespace {

using sample::DelayHistory;
using sample::PrfExtra;
using sample::Proxies;
using sample::Proxy;
using sample::Response;
using sample::Settings;
using sample::TunConfig;

template <class T>
std::string patch_failure(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok()) return "<unparsable> " + v.error().message();
  auto r = json::from_value<T>(*v);
  return r.ok() ? std::string("<decoded>") : r.error().message();
}

template <class T>
std::string reply_failure(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r.ok() ? std::string("<decoded>") : r.error().message();
}

struct Case {
  std::string_view input;
  std::string_view reason;
};

TEST(JsonTableTest, SettingsPatchReasons) {
  const Case cases[] = {
      {"1", "invalid type: integer `1`, expected struct IKestrin"},
      {"null", "invalid type: null, expected struct IKestrin"},
      {R"("x")", R"(invalid type: string "x", expected struct IKestrin)"},
      {R"({"enable_tun_mode":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kestrin_mixed_port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"kestrin_mixed_port":"7897"})", R"(invalid type: string "7897", expected u16)"},
      {R"({"app_log_max_size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"app_log_max_count":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"app_log_max_size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"default_latency_timeout":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"auto_log_clean":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"proxy_layout_column":256})", "invalid value: integer `256`, expected u8"},
      {R"({"app_log_level":7897})", "invalid type: integer `7897`, expected a string"},
      {R"({"menu_order":[null]})", "invalid type: null, expected a string"},
      {R"({"menu_order":{}})", "invalid type: map, expected a sequence"},
      {R"({"test_list":[null]})", "invalid type: null, expected struct IKestrinTestItem"},
      {R"({"test_list":[{"uid":1}]})", "invalid type: integer `1`, expected a string"},
      {R"({"theme_setting":5})", "invalid type: integer `5`, expected struct IKestrinTheme"},
      {R"({"profile_dns_settings":null})", "invalid type: null, expected a map"},
      {R"({"profile_dns_settings":{"u":null}})", "invalid type: null, expected struct ProfileDnsSettings"},
      {R"({"profile_dns_settings":{"u":{"confirmation":"x"}}})", "missing field `enabled`"},
      {R"({"profile_dns_settings":{"u":{"enabled":null}}})", "invalid type: null, expected a boolean"},
      {R"({"profile_dns_settings":{"u":[]}})", "invalid length 0, expected struct ProfileDnsSettings with 2 elements"},
      {R"({"profile_dns_settings":{"u":[true,"c",1]}})", "invalid length 3, expected fewer elements in array"},
      // The first wrong value in ascending key order decides the reason.
      {R"({"kestrin_port":70000,"app_log_max_size":-1})", "invalid value: integer `-1`, expected u64"},
      {"[null,null,null,null,null,{},null,null,null,null,null,null,null,null,null]",
       "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(patch_failure<Settings>(c.input), c.reason) << c.input;
}

TEST(JsonTableTest, SettingsPatchSetsOnlyWhatIsPresent) {
  auto empty = json::from_value<Settings>(*json::parse("{}"));
  QN_ASSERT_OK(empty);
  EXPECT_FALSE(empty->enable_tun_mode.has_value());
  EXPECT_TRUE(empty->profile_dns_settings.empty());

  auto p = json::from_value<Settings>(*json::parse(
      R"({"enable_tun_mode":null,"Enable_Tun_Mode":true,"kestrin_mixed_port":65535,"kestrin_port":0,)"
      R"("default_latency_timeout":-32768,"menu_order":[],"theme_setting":{"primary_color":"#fff"},)"
      R"("home_cards":{"a":[1,2.5,{"b":null}]},"profile_dns_settings":{"u1":[true],"u2":{"enabled":false,"confirmation":"d"}},)"
      R"("app_log_level":""})"));
  QN_ASSERT_OK(p) << p.error().message();
  EXPECT_FALSE(p->enable_tun_mode.has_value());
  EXPECT_EQ(p->kestrin_mixed_port, 65535);
  EXPECT_EQ(p->kestrin_port, 0);
  EXPECT_EQ(p->default_latency_timeout, -32768);
  ASSERT_TRUE(p->menu_order.has_value());
  EXPECT_TRUE(p->menu_order->empty());
  EXPECT_EQ(p->theme_setting->primary_color, TriStr("#fff"));
  EXPECT_FALSE(p->theme_setting->font_family.has_value());
  EXPECT_EQ(json::to_text(*p->home_cards), R"({"a":[1,2.5,{"b":null}]})");
  EXPECT_TRUE(p->profile_dns_settings.at("u1").enabled);
  EXPECT_FALSE(p->profile_dns_settings.at("u1").confirmation.has_value());
  EXPECT_EQ(p->profile_dns_settings.at("u2").confirmation, TriStr("d"));
  EXPECT_EQ(p->app_log_level, TriStr(""));
}

TEST(JsonTableTest, SettingsAreWrittenInDeclarationOrderWithTheirOmitRules) {
  Settings s;
  EXPECT_EQ(json::to_text(s),
            R"({"app_log_level":null,"app_log_max_size":null,"app_log_max_count":null,"enable_tun_mode":null,)"
            R"("theme_setting":null,"home_cards":null,"default_latency_timeout":null,"proxy_layout_column":null,)"
            R"("test_list":null,"auto_log_clean":null,"kestrin_mixed_port":null,"kestrin_port":null})");
  s.menu_order = std::vector<TriStr>{"a"};
  s.profile_dns_settings["u"] = sample::ProfileDnsSettings{true, std::nullopt};
  s.app_log_max_count = json::Usize(3);
  const std::string text = json::to_text(s);
  EXPECT_NE(
      text.find(
          R"("app_log_max_count":3,"enable_tun_mode":null,"menu_order":["a"],"profile_dns_settings":{"u":{"enabled":true}},)"),
      std::string::npos)
      << text;
}

TEST(JsonTableTest, ProfileRecordsByPosition) {
  EXPECT_EQ(patch_failure<PrfExtra>("[1,2]"), "invalid length 2, expected struct PrfExtra with 4 elements");
  EXPECT_EQ(patch_failure<PrfExtra>("[1,2,3,4,5]"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(patch_failure<PrfExtra>(R"({"upload":1,"download":2})"), "missing field `total`");
  EXPECT_EQ(patch_failure<PrfExtra>(R"({"upload":1})"), "missing field `download`");
  EXPECT_EQ(patch_failure<PrfExtra>(R"({"upload":null})"), "invalid type: null, expected u64");
  EXPECT_EQ(reply_failure<PrfExtra>("[1,2,3,4,5]"), "trailing characters at line 1 column 10");
  EXPECT_EQ(reply_failure<PrfExtra>("[1,2]"),
            "invalid length 2, expected struct PrfExtra with 4 elements at line 1 column 5");
  auto e = json::from_text<PrfExtra>("[1,2,3,4]");
  QN_ASSERT_OK(e);
  EXPECT_EQ(e->expire, 4u);
}

TEST(JsonTableTest, ProxyKeepsUnknownMembersAndRenamesOnWrite) {
  auto empty = json::from_text<Proxy>("{}");
  QN_ASSERT_OK(empty);
  EXPECT_EQ(json::to_text(*empty),
            R"({"alive":false,"history":[],"extra":{},"name":"","type":"Direct","dialerProxy":"","routingMark":0})");

  auto p = json::from_text<Proxy>(
      R"({"now":null,"all":null,"name":"n","udp":true,"hidden":false,"dialer-proxy":"d","routing-mark":-1,)"
      R"("nested":{"x":[1,2]},"type":"Hysteria9","dialerProxy":"other","extra":{"u":{"alive":true,"history":[["t",5]]}}})");
  QN_ASSERT_OK(p) << p.error().message();
  EXPECT_EQ(
      json::to_text(*p),
      R"({"hidden":false,"alive":false,"history":[],"extra":{"u":{"alive":true,"history":[{"time":"t","delay":5}]}},)"
      R"("name":"n","type":"Hysteria9","dialerProxy":"d","routingMark":-1,"udp":true,"nested":{"x":[1,2]},"dialerProxy":"other"})");
  EXPECT_FALSE(p->type.is_known());
}

TEST(JsonTableTest, ReplyFailuresCarryTheirPosition) {
  const Case cases[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"dialer-proxy":"a","dialer-proxy":"b"})", "duplicate field `dialer-proxy` at line 1 column 34"},
      {R"({"alive":null})", "invalid type: null, expected a boolean at line 1 column 13"},
      {R"({"routing-mark":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 26"},
      {R"({"routing-mark":1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 19"},
      {R"({"history":[{"delay":65536}]})", "invalid value: integer `65536`, expected u16 at line 1 column 26"},
      {R"({"type":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"[]", "invalid type: sequence, expected struct Proxy at line 1 column 0"},
      {"{\n  \"name\": \"a\",\n  \"alive\": 1\n}", "invalid type: integer `1`, expected a boolean at line 3 column 12"},
      {R"({"name":"a"} {"name":"b"})", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_failure<Proxy>(c.input), c.reason) << c.input;
  EXPECT_EQ(reply_failure<DelayHistory>(R"(["t",5,1])"), "trailing characters at line 1 column 8");
}

TEST(JsonTableTest, RecordsWithDefaultsReadFromShortArrays) {
  auto d = json::from_text<DelayHistory>("[]");
  QN_ASSERT_OK(d);
  EXPECT_EQ(d->time, "");
  EXPECT_EQ(d->delay, 0);
  auto g = json::from_text<Proxies>(R"({"proxies":{"a":{"name":"1"},"a":{"name":"2"}}})");
  QN_ASSERT_OK(g);
  EXPECT_EQ(g->proxies.at("a").name, "2");
  EXPECT_EQ(json::to_text(*json::from_text<Proxies>("[]")), R"({"proxies":{}})");
}

TEST(JsonTableTest, EnvelopeNeedsEveryPosition) {
  using R = Response<bool>;
  const Case cases[] = {
      {R"({"Code":0,"message":"ok"})", "missing field `code` at line 1 column 25"},
      {R"({"code":0,"code":0,"message":"ok"})", "duplicate field `code` at line 1 column 16"},
      {R"({"code":0,"message":"ok","data":null,"data":true})", "duplicate field `data` at line 1 column 43"},
      {R"({"code":65536,"message":"ok"})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
      {R"({"code":-1,"message":"ok"})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"code":2e2,"message":"ok"})", "invalid type: floating point `200.0`, expected u16 at line 1 column 11"},
      {R"({"code":"0","message":"ok"})", R"(invalid type: string "0", expected u16 at line 1 column 11)"},
      {R"({"code":0,"message":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"([0,"ok"])", "invalid length 2, expected struct Response with 3 elements at line 1 column 8"},
      {R"([0,"ok",null,1])", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_failure<R>(c.input), c.reason) << c.input;

  auto plain = json::from_text<R>(R"({"message":"ok","extra":{"list":[1]},"data":null,"code":0})"
                                  "\n");
  QN_ASSERT_OK(plain) << plain.error().message();
  EXPECT_EQ(plain->message, "ok");
  EXPECT_FALSE(plain->data.has_value());
  auto array = json::from_text<R>(R"([0,"ok",null])");
  QN_ASSERT_OK(array);
  EXPECT_EQ(array->code, 0);
}

TEST(JsonTableTest, EnumSpellings) {
  auto t = json::from_text<TunConfig>(R"({"log-level":"warning","stack":"gvisor","mode":{"direct":null}})");
  QN_ASSERT_OK(t) << t.error().message();
  EXPECT_EQ(
      json::to_text(*t),
      R"({"enable":false,"stack":"gvisor","fileDescriptor":0,"authentication":null,"logLevel":"WARNING","mode":"direct"})");
  EXPECT_EQ(reply_failure<TunConfig>(R"({"log-level":"Warning"})"),
            "unknown variant `Warning`, expected one of `DEBUG`, `INFO`, `WARNING`, `ERROR`, `SILENT`, `debug`, "
            "`info`, `warning`, `error`, `silent` at line 1 column 22");
  EXPECT_EQ(reply_failure<TunConfig>(R"({"mode":"Global"})"),
            "unknown variant `Global`, expected one of `rule`, `global`, `direct` at line 1 column 16");
  EXPECT_EQ(reply_failure<TunConfig>(R"({"stack":null})"), "invalid type: null, expected a string at line 1 column 13");
}

}  // namespace

namespace {

TEST(JsonTableTest, NoDataMeansMissingOrNull) {
  using R = sample::Response<json::Unit>;
  QN_EXPECT_OK(json::from_text<R>(R"({"code":0,"message":"ok"})"));
  QN_EXPECT_OK(json::from_text<R>(R"({"code":0,"message":"ok","data":null})"));
  EXPECT_EQ(reply_failure<R>(R"({"code":0,"message":"ok","data":{}})"),
            "invalid type: map, expected unit at line 1 column 32");
  EXPECT_EQ(reply_failure<R>(R"({"code":0,"message":"ok","data":false})"),
            "invalid type: boolean `false`, expected unit at line 1 column 37");
}

// A field may bring its own codec; here texts are kept reversed in memory.
struct Reversed {
  template <class Src>
  static void read_json(Src& src, std::string& out) {
    json::Codec<std::string>::read(src, out);
    std::reverse(out.begin(), out.end());
  }
  static void write_json(json::Writer& w, const std::string& v) { w.string(std::string(v.rbegin(), v.rend())); }
  static void read_yaml(const yaml::Node& node, std::string& out, record::YamlPath& path) {
    record::YamlCodec<std::string>::read(node, out, path);
    std::reverse(out.begin(), out.end());
  }
  static yaml::YamlValue write_yaml(const std::string& v) { return std::string(v.rbegin(), v.rend()); }
  static declare::DataType shape(declare::TypeRegistry&) { return declare::primitive(declare::Primitive::String); }
};

struct Secret {
  std::string value;
  static const record::Table<Secret>& record_table() {
    static const record::Table<Secret> table{{.name = "Secret"}, {record::field<&Secret::value, Reversed>("value")}};
    return table;
  }
};

TEST(JsonTableTest, FieldsMayBringTheirOwnCodec) {
  auto s = json::from_text<Secret>(R"({"value":"abc"})");
  QN_ASSERT_OK(s);
  EXPECT_EQ(s->value, "cba");
  EXPECT_EQ(json::to_text(*s), R"({"value":"abc"})");
  auto y = record::from_yaml_text<Secret>("value: xyz\n");
  QN_ASSERT_OK(y);
  EXPECT_EQ(y->value, "zyx");
  EXPECT_EQ(*record::to_yaml_text(*y), "value: xyz\n");
}

TEST(JsonTableTest, YamlMappingsDigestTheSameWhateverTheirKeyOrder) {
  auto a = record::from_yaml_text<yaml::YamlValue>("nameserver-policy:\n  b: [1, x]\n  a: {z: true, y: 1.5}\n");
  auto b = record::from_yaml_text<yaml::YamlValue>("nameserver-policy: {a: {y: 1.5, z: true}, b: [1, x]}\n");
  ASSERT_TRUE(a.ok() && b.ok());
  auto ja = record::json_from_yaml(*a);
  auto jb = record::json_from_yaml(*b);
  ASSERT_TRUE(ja.ok() && jb.ok());
  EXPECT_EQ(json::to_text(*ja, json::KeyOrder::Sorted),
            R"({"nameserver-policy":{"a":{"y":1.5,"z":true},"b":[1,"x"]}})");
  EXPECT_EQ(json::to_text(*ja, json::KeyOrder::Sorted), json::to_text(*jb, json::KeyOrder::Sorted));
  auto bad = record::from_yaml_text<yaml::YamlValue>("? [a]\n: 1\n");
  QN_ASSERT_OK(bad);
  auto converted = record::json_from_yaml(*bad);
  ASSERT_FALSE(converted.ok());
  EXPECT_EQ(converted.error().message(), "key must be a string");
}

}  // namespace
