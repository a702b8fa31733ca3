#pragma once

#include <string>

#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo {

// GET /version; the version text is never parsed here.
struct MihomoVersion {
  bool meta = false;
  std::string version;
  ExtraMembers extra_members;
};

// The body with which the core refuses a request.
struct ErrorResponse {
  std::string message;
};

template <>
struct RecordTable<MihomoVersion> {
  static constexpr std::string_view kName = "MihomoVersion";
  static constexpr auto kExtraMembers = &MihomoVersion::extra_members;
  static constexpr auto kFields = std::make_tuple(field<&MihomoVersion::meta>("meta"),
                                                  field<&MihomoVersion::version>("version"));
};

template <>
struct RecordTable<ErrorResponse> {
  static constexpr std::string_view kName = "ErrorResponse";
  static constexpr auto kFields = std::make_tuple(field<&ErrorResponse::message>("message"));
};

}  // namespace mihomo
