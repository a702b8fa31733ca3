#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace clash {

inline constexpr std::uint32_t kUnreachableDelay = 10000;
inline constexpr std::chrono::seconds kDelayLimit{10};

// Measures the delay to `url` the way the user's traffic goes: through the
// mixed port when the system proxy or TUN is on, directly otherwise. A
// probe still running after `limit` is dropped and answers 10000, which is
// no error.
runtime::Task<Result<std::uint32_t>> test_delay(std::string url,
                                                std::chrono::steady_clock::duration limit = kDelayLimit);

}  // namespace clash
