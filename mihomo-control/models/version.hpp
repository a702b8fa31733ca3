#pragma once

#include <string>

#include "mihomo-control/models/extra_members.hpp"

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

}  // namespace mihomo
