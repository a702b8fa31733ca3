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

const std::string& reply() {
  static const std::string text = make_proxies_reply(5000, 10);
  return text;
}

void BM_BareBoostJsonParse(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeProxies(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    Result<mihomo::Proxies> proxies = mihomo::deserialize_json<mihomo::Proxies>(text);
    if (!proxies.ok()) state.SkipWithError(proxies.error().message().c_str());
    benchmark::DoNotOptimize(proxies);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EncodeProxies(benchmark::State& state) {
  const std::string& text = reply();
  const mihomo::Proxies proxies = *mihomo::deserialize_json<mihomo::Proxies>(text);
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = mihomo::reply_json_text(proxies);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}

const std::string& rules_reply() {
  static const std::string text = make_rules_reply(50000);
  return text;
}

void BM_BareBoostJsonParseRules(benchmark::State& state) {
  const std::string& text = rules_reply();
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeRules(benchmark::State& state) {
  const std::string& text = rules_reply();
  for (auto _ : state) {
    Result<mihomo::Rules> rules = mihomo::deserialize_json<mihomo::Rules>(text);
    if (!rules.ok()) state.SkipWithError(rules.error().message().c_str());
    benchmark::DoNotOptimize(rules);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EncodeRules(benchmark::State& state) {
  const mihomo::Rules rules = *mihomo::deserialize_json<mihomo::Rules>(rules_reply());
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = mihomo::reply_json_text(rules);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

// The get_rules command's way: each rule written as it is read.
void BM_RulesTextRules(benchmark::State& state) {
  const std::string& text = rules_reply();
  for (auto _ : state) {
    Result<mihomo::RulesText> out = mihomo::deserialize_json<mihomo::RulesText>(text);
    if (!out.ok()) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_BareBoostJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBoostJsonParseRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesTextRules)->Unit(benchmark::kMillisecond);

}  // namespace
