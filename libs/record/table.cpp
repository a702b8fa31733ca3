/*
 * Hashes field keys with 32-bit FNV-1a to place them in slots.
 */
#include "record/table.hpp"

namespace record::detail {

std::uint32_t key_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace record::detail
