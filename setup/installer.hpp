#pragma once

#include "error/result.hpp"

// Installing the client from the installer package the setup carries: the
// package is checked in memory, written to a private folder, checked again
// from the open file and run elevated from those very bytes.
namespace setup {

inline constexpr std::string_view kPackageName = "Quenor-Desktop-2.6.0.exe";

// Succeeds once the installer exited with 0. A refused elevation comes back
// unchanged (platform::kErrorCancelled); other failures carry a text for the
// user.
Status install();

}  // namespace setup
