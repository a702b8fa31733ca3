#pragma once

#include <string_view>

// The program names in the client's install folder, as its installer lays
// them out on this platform.
namespace platform {

#ifdef _WIN32
inline constexpr std::string_view kClientProgram = "Quenor.exe";
inline constexpr std::string_view kCoreProgram = "kestrin-mihomo.exe";
#else
inline constexpr std::string_view kClientProgram = "quenor";
inline constexpr std::string_view kCoreProgram = "kestrin-mihomo";
#endif

}  // namespace platform
