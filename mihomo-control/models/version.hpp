#pragma once

#include <string>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/extra_members.hpp"

namespace mihomo {

// GET /version; the version text is never parsed here.
struct MihomoVersion {
  bool meta = false;
  std::string version;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<MihomoVersion>& record_table();
};

// The body with which the core refuses a request.
struct ErrorResponse {
  std::string message;
  static const record::Table<ErrorResponse>& record_table();
};

}  // namespace mihomo
