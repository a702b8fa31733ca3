#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"

// Starting a program with administrator rights and waiting for it
// (ShellExecuteExW with the "runas" verb, then its exit code). Here: run
// directly when already root, else through pkexec. A declined prompt fails
// with kErrorCancelled.
namespace platform {

inline constexpr std::uint32_t kErrorCancelled = 1223;

// The program's exit code once it has ended.
Result<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
