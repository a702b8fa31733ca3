#pragma once

#include <cstddef>
#include <string>

// A /proxies reply as the core sends it: `count` proxies, each with a
// `history_length`-entry delay history at the top and under one test URL,
// plus a few Selector groups listing them.
std::string make_proxies_reply(std::size_t count, std::size_t history_length);
