// Decoding and re-encoding a large /proxies reply, against a bare Boost.JSON
// parse of the same bytes in the same run (the typed decode should stay
// within twice the bare parse); and the same for a 50,000-rule /rules reply,
// with the get_rules command's reading that writes each rule as it is read.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <string>

#include "mihomo-control/client/rules_text.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "proxies_reply.hpp"
#include "rules_reply.hpp"

namespace {

const std::string& proxies_reply() {
  static const std::string text = make_proxies_reply(5000, 10);
  return text;
}

const std::string& rules_reply() {
  static const std::string text = make_rules_reply(50000);
  return text;
}

void bare_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    Result<T> record = mihomo::deserialize_json<T>(text);
    if (!record.ok()) state.SkipWithError(record.error().message().c_str());
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void encode(benchmark::State& state, const std::string& text) {
  const T record = *mihomo::deserialize_json<T>(text);
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = mihomo::reply_json_text(record);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}

void BM_BareBoostJsonParse(benchmark::State& state) { bare_parse(state, proxies_reply()); }
void BM_DecodeProxies(benchmark::State& state) { decode<mihomo::Proxies>(state, proxies_reply()); }
void BM_EncodeProxies(benchmark::State& state) { encode<mihomo::Proxies>(state, proxies_reply()); }
void BM_BareBoostJsonParseRules(benchmark::State& state) { bare_parse(state, rules_reply()); }
void BM_DecodeRules(benchmark::State& state) { decode<mihomo::Rules>(state, rules_reply()); }
void BM_EncodeRules(benchmark::State& state) { encode<mihomo::Rules>(state, rules_reply()); }
// The get_rules command's way: each rule written as it is read.
void BM_RulesTextRules(benchmark::State& state) { decode<mihomo::RulesText>(state, rules_reply()); }

BENCHMARK(BM_BareBoostJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBoostJsonParseRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesTextRules)->Unit(benchmark::kMillisecond);

}  // namespace
