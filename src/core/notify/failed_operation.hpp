#pragma once

#include <cstdint>

#include "record/enum.hpp"

namespace notification {

// The system-proxy operation a failure belongs to.
enum class FailedOperation : std::uint8_t {
  SystemProxyEnable,
  SystemProxyDisable,
  SystemProxyRestore,
  SystemProxyGuard
};

// "systemProxyEnable", ...; declared with the doc of a pending failure's operation.
const record::EnumSpec<FailedOperation>& record_enum(FailedOperation);

}  // namespace notification
