// Serving the start-up set of the packed front end (key mapping, fallback,
// decoding, content type) against a bare Brotli decode of the same bodies
// into buffers of known size. Target: serving within 1.5x of the bare decode.

#include <brotli/decode.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/context/asset_serving.hpp"
#include "app/context/testing/fixture_assets.hpp"

namespace {

// What a first load asks for: the entry document at a client route, its
// scripts, style sheet, icon, logo and font.
const std::vector<std::string> kStartupPaths{
    "/settings",
    "/assets/polyfills-Zq81xT0a.js",
    "/assets/index-Dk29sLq_.js",
    "/assets/view-M2x8qPz1.js",
    "/assets/traffic-monitor-worker-Ab3dE9f_.js",
    "/assets/index-Pw0r7m-B.css",
    "/assets/logo-Hn3kP2sQ.ico",
    "/assets/icon_light-Lk3j9aQw.svg",
    "/assets/twemoji-Rt5y6U7i.ttf",
};

void BM_ServeStartupSet(benchmark::State& state) {
  const auto& assets = embedded::fixture_assets();
  for (auto _ : state) {
    for (const std::string& path : kStartupPaths) {
      auto served = app_context::serve_asset(assets, path);
      benchmark::DoNotOptimize(served);
    }
  }
}
BENCHMARK(BM_ServeStartupSet);

void BM_BareBrotliDecode(benchmark::State& state) {
  const auto& assets = embedded::fixture_assets();
  struct Body {
    std::span<const std::uint8_t> compressed;
    std::size_t size;
  };
  std::vector<Body> bodies;
  for (const std::string& path : kStartupPaths) {
    auto served = app_context::serve_asset(assets, path);
    bodies.push_back({*app_context::find_asset(assets, served->key), served->body.size()});
  }
  for (auto _ : state) {
    for (const Body& body : bodies) {
      std::string out(body.size, '\0');
      std::size_t size = out.size();
      BrotliDecoderDecompress(body.compressed.size(), body.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_BareBrotliDecode);

}  // namespace
