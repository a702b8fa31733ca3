#pragma once

#include <cstddef>
#include <map>
#include <string>

// One generated subscription seen three ways: the runtime configuration, the
// provider files the core loads, and the two replies a core sends for it.
// Half the proxies are core-level, half come from four providers (every
// tenth provider proxy shares its name with one of another provider); the
// groups (200 in the benchmark's sizes) select, every twentieth with
// include-all (every fortieth also excluding two types), every fifth other
// one drawing a provider through `use`.
struct ViewFixture {
  std::string config_yaml;
  std::map<std::string, std::string> provider_files;  // file name to text
  std::string proxies_reply;                          // GET /proxies
  std::string providers_reply;                        // GET /providers/proxies
};

ViewFixture make_view_fixture(std::size_t proxies, std::size_t history_length, std::size_t groups = 200);
