#pragma once

#include <cstdint>
#include <string>

#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

// Messages of the core's /traffic, /memory and /logs streams. The client hands
// them to the front end as the core sent them; these records exist for the
// front end's declarations, so its reading matches the core's fields.
namespace mihomo {

struct Traffic {
  std::int64_t up = 0;
  std::int64_t down = 0;
  std::int64_t up_total = 0;
  std::int64_t down_total = 0;
  ExtraMembers extra_members;
};

struct Memory {
  std::int64_t inuse = 0;
  std::int64_t oslimit = 0;
};

struct Log {
  std::string type;  // the entry's level as the core writes it
  std::string payload;
  ExtraMembers extra_members;
};

template <>
struct RecordTable<Traffic> {
  static constexpr std::string_view kName = "Traffic";
  static constexpr auto kExtraMembers = &Traffic::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&Traffic::up>("up"), field<&Traffic::down>("down"),
      field<&Traffic::up_total>("upTotal"), field<&Traffic::down_total>("downTotal"));
};

template <>
struct RecordTable<Memory> {
  static constexpr std::string_view kName = "Memory";
  static constexpr auto kFields =
      std::make_tuple(field<&Memory::inuse>("inuse"), field<&Memory::oslimit>("oslimit"));
};

template <>
struct RecordTable<Log> {
  static constexpr std::string_view kName = "Log";
  static constexpr auto kExtraMembers = &Log::extra_members;
  static constexpr auto kFields =
      std::make_tuple(field<&Log::type>("type"), field<&Log::payload>("payload"));
};

}  // namespace mihomo
