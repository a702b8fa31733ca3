#pragma once

#include <cstdint>
#include <span>

// Bytes the build places in the program's data, by name:
//   QUENOR_EMBEDDED(quenor_rules_local)  // declares the symbols
//   std::span<const std::uint8_t> bytes = QUENOR_EMBEDDED_BYTES(quenor_rules_local);
#define QUENOR_EMBEDDED(name)           \
  extern "C" const std::uint8_t name[]; \
  extern "C" const std::uint64_t name##_size
#define QUENOR_EMBEDDED_BYTES(name) std::span<const std::uint8_t>(name, static_cast<std::size_t>(name##_size))
