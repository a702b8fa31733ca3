// Decoding and re-encoding a large /proxies reply, against a bare Boost.JSON
// parse of the same bytes in the same run (the typed decode should stay
// within twice the bare parse).

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <string>

#include "mihomo-control/models/json.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "proxies_reply.hpp"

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

BENCHMARK(BM_BareBoostJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeProxies)->Unit(benchmark::kMillisecond);

}  // namespace
