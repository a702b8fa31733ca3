#pragma once

#include <cstdint>
#include <string>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/extra_members.hpp"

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
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Traffic>& record_table();
};

struct Memory {
  std::int64_t inuse = 0;
  std::int64_t oslimit = 0;
  static const record::Table<Memory>& record_table();
};

struct Log {
  std::string type;  // the entry's level as the core writes it
  std::string payload;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Log>& record_table();
};

}  // namespace mihomo
