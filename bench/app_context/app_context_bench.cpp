// Serving the start-up set of the packed front end (key mapping, fallback,
// decoding, content type) against a bare Brotli decode of the same bodies
// into buffers of known size. Target: serving within 1.5x of the bare decode.
// The fixture set is fixed; the program's own front end is measured by what
// its entry document lists (module scripts, preloads, style sheets).

#include <brotli/decode.h>

#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/context/asset_serving.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "app/frontend_assets.hpp"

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

// The entry document and what it loads before the first render.
std::vector<std::string> entry_set(const app_context::EmbeddedAssets& assets) {
  std::vector<std::string> paths{"/"};
  const std::string document = app_context::serve_asset(assets, "/").value().body;
  static const std::regex kScript(R"re(<script\b[^>]*\bsrc="(/[^"]+)")re");
  static const std::regex kLink(R"re(<link\b[^>]*>)re");
  static const std::regex kLoaded(R"re(\brel="(modulepreload|stylesheet)")re");
  static const std::regex kHref(R"re(\bhref="(/[^"]+)")re");
  for (std::sregex_iterator it(document.begin(), document.end(), kScript), end; it != end; ++it)
    paths.push_back((*it)[1]);
  for (std::sregex_iterator it(document.begin(), document.end(), kLink), end; it != end; ++it) {
    const std::string tag = (*it)[0];
    std::smatch href;
    if (std::regex_search(tag, kLoaded) && std::regex_search(tag, href, kHref)) paths.push_back(href[1]);
  }
  return paths;
}

void serve_set(benchmark::State& state, const app_context::EmbeddedAssets& assets,
               const std::vector<std::string>& paths) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      auto served = app_context::serve_asset(assets, path);
      bytes += served->body.size();
      benchmark::DoNotOptimize(served);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(paths.size());
}

void bare_decode(benchmark::State& state, const app_context::EmbeddedAssets& assets,
                 const std::vector<std::string>& paths) {
  struct Body {
    std::span<const std::uint8_t> compressed;
    std::size_t size;
  };
  std::vector<Body> bodies;
  for (const std::string& path : paths) {
    auto served = app_context::serve_asset(assets, path);
    bodies.push_back({*app_context::find_asset(assets, served->key), served->body.size()});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Body& body : bodies) {
      std::string out(body.size, '\0');
      std::size_t size = out.size();
      BrotliDecoderDecompress(body.compressed.size(), body.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
      bytes += size;
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(paths.size());
}

void BM_ServeStartupSet(benchmark::State& state) { serve_set(state, embedded::fixture_assets(), kStartupPaths); }
BENCHMARK(BM_ServeStartupSet);

void BM_BareBrotliDecode(benchmark::State& state) { bare_decode(state, embedded::fixture_assets(), kStartupPaths); }
BENCHMARK(BM_BareBrotliDecode);

void BM_ServeFrontendEntrySet(benchmark::State& state) {
  static const std::vector<std::string> paths = entry_set(embedded::frontend_assets());
  serve_set(state, embedded::frontend_assets(), paths);
}
BENCHMARK(BM_ServeFrontendEntrySet);

void BM_BareBrotliDecodeFrontendEntrySet(benchmark::State& state) {
  static const std::vector<std::string> paths = entry_set(embedded::frontend_assets());
  bare_decode(state, embedded::frontend_assets(), paths);
}
BENCHMARK(BM_BareBrotliDecodeFrontendEntrySet);

}  // namespace
