// Typed decode of a large /proxies reply against a bare Boost.JSON parse of
// the same bytes. The "ratio" counter is typed time over bare time, measured
// side by side in the same iterations.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "record/record.hpp"

namespace {

// Declares record types for a proxy listing, each with a table that ties JSON keys to members, and
// runs one large generated reply through them. The tables nest as the types do: Proxies holds
// Proxy entries, which hold DelayHistory both directly and inside Extra. The reply text is
// generated once and shared, so all benchmarks work on the same bytes. They time a plain parse, a
// typed decode, both side by side for a ratio, and the way back from records to text.
enum class ProxyTypeKind { Direct, Reject, Shadowsocks, Vmess, Trojan, Hysteria2, Selector, URLTest, Fallback };

// The parameter has no name and its value is never read; its type alone selects this overload.
// Each pair ties an enumerator to its spelling in the JSON text, and the static is built on the
// first call.
const record::EnumSpec<ProxyTypeKind>& record_enum(ProxyTypeKind) {
  static const record::EnumSpec<ProxyTypeKind> spec{
      {.name = "ProxyType"},
      {{ProxyTypeKind::Direct, "Direct"},
       {ProxyTypeKind::Reject, "Reject"},
       {ProxyTypeKind::Shadowsocks, "Shadowsocks"},
       {ProxyTypeKind::Vmess, "Vmess"},
       {ProxyTypeKind::Trojan, "Trojan"},
       {ProxyTypeKind::Hysteria2, "Hysteria2"},
       {ProxyTypeKind::Selector, "Selector"},
       {ProxyTypeKind::URLTest, "URLTest"},
       {ProxyTypeKind::Fallback, "Fallback"}}};
  return spec;
}

struct DelayHistory {
  std::string time;
  // Holds 0 to 65535; the generated delays stay below 440.
  std::uint16_t delay = 0;
  static const record::Table<DelayHistory>& record_table() {
    // Built once on first use and then returned by reference. The member pointer is a template
    // argument, so the link to the member is fixed at compile time and only the key is a run-time
    // string.
    static const record::Table<DelayHistory> t{
        {.name = "DelayHistory", .defaults = true},
        {record::field<&DelayHistory::time>("time"), record::field<&DelayHistory::delay>("delay")}};
    return t;
  }
};

// State for one test URL; Proxy::extra keys these by that URL.
struct Extra {
  bool alive = false;
  std::vector<DelayHistory> history;
  static const record::Table<Extra>& record_table() {
    static const record::Table<Extra> t{{.name = "Extra", .defaults = true},
                                        {record::field<&Extra::alive>("alive"), record::field<&Extra::history>("history")}};
    return t;
  }
};

// One entry of the listing, either a group or a node. The optional members can tell an absent key
// from an empty value: generated nodes have no "all" or "now", and generated groups have no "id".
struct Proxy {
  std::optional<std::vector<std::string>> all;
  std::optional<std::string> expected_status, fixed;
  std::optional<bool> hidden;
  std::optional<std::string> icon, now, test_url, id;
  bool alive = false;
  std::vector<DelayHistory> history;
  std::map<std::string, Extra> extra;
  std::string name;
  bool udp = false, uot = false;
  // The generated reply uses six of the nine listed kinds: two for groups and four for nodes.
  record::OpenEnum<ProxyTypeKind> type;
  bool xudp = false, tfo = false, mptcp = false, smux = false;
  std::string interface_name, dialer_proxy;
  std::int32_t routing_mark = 0;
  std::string provider_name;
  // Takes the keys that no field names. In the generated nodes these are server, port, cipher and
  // tls.
  json::JsonObject members;

  static const record::Table<Proxy>& record_table() {
    using record::field;
    using record::Write;
    // A new member needs an entry here, or its key ends up in members. Three fields are read under
    // a hyphenated key and written under a camel-case one, such as routing-mark and routingMark,
    // so encoded text differs from the text that was read.
    static const record::Table<Proxy> t{
        {.name = "Proxy", .defaults = true},
        {field<&Proxy::all>("all", {.write = Write::OmitAbsent}),
         field<&Proxy::expected_status>("expectedStatus", {.write = Write::OmitAbsent}),
         field<&Proxy::fixed>("fixed", {.write = Write::OmitAbsent}),
         field<&Proxy::hidden>("hidden", {.write = Write::OmitAbsent}),
         field<&Proxy::icon>("icon", {.write = Write::OmitAbsent}),
         field<&Proxy::now>("now", {.write = Write::OmitAbsent}),
         field<&Proxy::test_url>("testUrl", {.write = Write::OmitAbsent}),
         field<&Proxy::id>("id", {.write = Write::OmitAbsent}),
         field<&Proxy::alive>("alive"),
         field<&Proxy::history>("history"),
         field<&Proxy::extra>("extra"),
         field<&Proxy::name>("name"),
         field<&Proxy::udp>("udp"),
         field<&Proxy::uot>("uot"),
         field<&Proxy::type>("type"),
         field<&Proxy::xudp>("xudp"),
         field<&Proxy::tfo>("tfo"),
         field<&Proxy::mptcp>("mptcp"),
         field<&Proxy::smux>("smux"),
         field<&Proxy::interface_name>("interface"),
         field<&Proxy::dialer_proxy>("dialer-proxy", {.write_key = "dialerProxy"}),
         field<&Proxy::routing_mark>("routing-mark", {.write_key = "routingMark"}),
         field<&Proxy::provider_name>("provider-name", {.write_key = "providerName"})},
        record::catch_all<&Proxy::members>("members")};
    return t;
  }
};

struct Proxies {
  // A map holds one entry per name, so two proxies with the same name would lower the count that
  // BM_TypedDecode checks.
  std::map<std::string, Proxy> proxies;
  static const record::Table<Proxies>& record_table() {
    static const record::Table<Proxies> t{{.name = "Proxies", .defaults = true},
                                          {record::field<&Proxies::proxies>("proxies")}};
    return t;
  }
};

// A reply shaped like the core's: 50 groups over 4,950 nodes, each node
// with a delay history, per-URL extra state and a few members the client
// does not name.
std::string generate_reply(int count) {
  // The first 50 indexes become groups, the rest nodes. With 99 members each, the groups cover
  // 4,950 nodes, which fits a count of 5000 exactly.
  constexpr int kGroups = 50;
  const char* types[] = {"Shadowsocks", "Vmess", "Trojan", "Hysteria2"};
  std::string out = "{\"proxies\":{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (i < kGroups) {
      const std::string name = fmt::format("Group {}", i);
      std::string all;
      // Group 0 lists Node 0050 to Node 0148 and group 49 lists Node 4901 to Node 4999, so each
      // node belongs to one group. The four-digit padding must match the node names made further
      // down.
      for (int m = 0; m < 99; ++m) all += fmt::format("{}\"Node {:04d}\"", m ? "," : "", kGroups + i * 99 + m);
      // Doubled braces print as single ones, and the numbered placeholders let the name appear
      // twice. The "now" value is the group's first member.
      out += fmt::format(
          R"("{0}":{{"alive":true,"all":[{1}],"extra":{{}},"hidden":false,"history":[],"icon":"","name":"{0}",)"
          R"("now":"Node {2:04d}","testUrl":"https://www.gstatic.com/generate_204","tfo":false,"type":"{3}",)"
          R"("udp":true,"uot":false,"xudp":false,"mptcp":false,"smux":false,"interface":"","dialer-proxy":"",)"
          R"("routing-mark":0,"provider-name":"","expectedStatus":"*"}})",
          name, all, kGroups + i * 99, i % 2 ? "URLTest" : "Selector");
      // A group is complete at this point; going on would add a node under the same index.
      continue;
    }
    // Nodes keep the running index, so the first one is Node 0050, the same number the member
    // lists start from.
    const std::string name = fmt::format("Node {:04d}", i);
    // For i = 100 the delays are 140 and 150, the port is 10100, the type is Shadowsocks and the
    // id starts with 00000064, since it is printed in hex. Every seventh index, such as 105, is
    // not alive.
    out += fmt::format(
        R"("{0}":{{"alive":{1},"extra":{{"https://www.gstatic.com/generate_204":{{"alive":true,)"
        R"("history":[{{"time":"2026-12-22T07:00:00.123456789+08:00","delay":{2}}}]}}}},)"
        R"("history":[{{"time":"2026-12-22T07:00:00.123456789+08:00","delay":{2}}},)"
        R"({{"time":"2026-12-22T07:05:00.123456789+08:00","delay":{3}}}],)"
        R"("id":"{4:08x}-aaaa-bbbb-cccc-{4:012x}","interface":"","mptcp":false,"name":"{0}",)"
        R"("provider-name":"provider-{5}","routing-mark":{6},"smux":false,"tfo":false,"type":"{7}",)"
        R"("udp":true,"uot":false,"xudp":{8},"dialer-proxy":"","server":"198.51.100.{9}","port":{10},)"
        R"("cipher":"aes-128-gcm","tls":{{"sni":"example{5}.test","alpn":["h2","http/1.1"]}}}})",
        name, i % 7 ? "true" : "false", 40 + i % 400, 50 + i % 300, i, i % 20, i % 3, types[i % 4],
        i % 2 ? "true" : "false", i % 250, 10000 + i);
  }
  out += "}}";
  return out;
}

// Generated on the first call. The benchmarks fetch it before their loops, so that work is not
// timed. The count must agree with the 5000 checked in BM_TypedDecode.
const std::string& reply() {
  static const std::string text = generate_reply(5000);
  return text;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    // The value is destroyed at the end of each iteration, so freeing the tree counts in this
    // time.
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TypedDecode(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto r = json::from_text<Proxies>(text);
    // ok() is tested first because the result may be read only on success. The size test catches a
    // decode that succeeds but loses entries.
    if (!r.ok() || r->proxies.size() != 5000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TypedOverBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = reply();
  Clock::duration bare{}, typed{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
    // Ends the bare span and starts the typed one. Both results live until the end of the
    // iteration, so freeing them falls outside both spans, unlike in the two separate benchmarks.
    const auto t1 = Clock::now();
    auto r = json::from_text<Proxies>(text);
    benchmark::DoNotOptimize(r);
    const auto t2 = Clock::now();
    bare += t1 - t0;
    typed += t2 - t1;
  }
  // Called only after the loop, when iterations() is final. The division cancels out in the ratio
  // and matters only for the two millisecond counters.
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["bare_ms"] = ms(bare);
  state.counters["typed_ms"] = ms(typed);
  state.counters["ratio"] = ms(typed) / ms(bare);
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Encode(benchmark::State& state) {
  // Decoded once before the loop, so the timing covers only writing the text and freeing it. The
  // dereference relies on the generated reply decoding successfully.
  const Proxies proxies = *json::from_text<Proxies>(reply());
  for (auto _ : state) {
    std::string out = json::to_text(proxies);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedOverBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

}  // namespace
