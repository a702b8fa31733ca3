/*
 * Builds a subscription text whose outside addresses point at a given origin, then writes it with
 * matching port, settings and index files into a client's home.
 */
#include "bench/memory_fixture/large_client_home.hpp"

#include <fmt/format.h>

#include "yaml/testing/subscription_generator.hpp"

namespace bench_memory {

std::string local_profile(std::size_t proxies, std::string_view origin) {
  std::string text = yaml::testing::scaled_subscription(proxies);
  for (std::string_view outside : {"https://www.gstatic.com/", "https://cp.cloudflare.com/",
                                   "https://rules.example.org/", "https://cdn.example.org/"}) {
    // The search resumes after the inserted text, so an origin that itself contains the prefix
    // can't loop.
    for (std::size_t at = text.find(outside); at != std::string::npos; at = text.find(outside, at + origin.size())) {
      text.replace(at, outside.size(), origin);
    }
  }
  return text;
}

void seed(app_testing::ClientHome& client, const std::string& profile, std::string_view settings, std::uint16_t mixed) {
  if (mixed == 0) mixed = app_testing::free_port();
  // `settings` is appended as it stands, so it must be whole top-level YAML lines; both files must
  // carry the same mixed port.
  app_testing::write_text(client.home() / "kestrin.yaml", fmt::format("kestrin_mixed_port: {}\n{}", mixed, settings));
  app_testing::write_text(client.home() / "config.yaml",
                          fmt::format("# Tarnwell\n\nmixed-port: {}\nsocks-port: {}\nport: {}\n", mixed,
                                      app_testing::free_port(), app_testing::free_port()));
  app_testing::write_text(client.home() / "profiles" / "Large.yaml", profile);
  app_testing::write_text(client.home() / "profiles.yaml",
                          "current: Large\nitems:\n- uid: Large\n  type: local\n  name: Large\n  file: Large.yaml\n");
}

}  // namespace bench_memory
