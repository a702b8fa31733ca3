#pragma once

#include <string>

#include <fmt/format.h>

// The subscription the setup's end-to-end tests serve: `count` nodes of
// documentation addresses, under a top-level key the setup drops.
inline std::string subscription_body(int count) {
  std::string text = "port: 7890\nproxies:\n";
  for (int i = 1; i <= count; ++i) {
    text += fmt::format(
        "  - {{name: node-{}, type: ss, server: 192.0.2.{}, port: 8388, cipher: aes-128-gcm, password: pw}}\n", i, i);
  }
  return text;
}
