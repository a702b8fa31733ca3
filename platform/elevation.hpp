#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "platform/file.hpp"

// Starting a program with administrator rights and waiting for it
// (ShellExecuteExW with the "runas" verb, then its exit code). Here: run
// directly when already root, else through pkexec. A declined prompt fails
// with kErrorCancelled.
namespace platform {

inline constexpr std::uint32_t kErrorCancelled = 1223;

// The program's exit code once it has ended.
Result<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

// Runs the program held open in `program` (opened for reading only, its
// bytes already checked) with administrator rights in `working_dir` and
// waits for its exit code. Windows keeps the file locked against writers
// through the open handle and starts it by `path`; here it is executed from
// that very descriptor (execveat), so the bytes checked are the bytes run.
Result<std::uint32_t> run_elevated_file(const File& program, const std::filesystem::path& path,
                                        const std::vector<std::string>& args, const std::filesystem::path& working_dir);

// Starts the program with administrator rights in `working_dir`, its window
// shown, and returns once it runs, without waiting for its end: for an
// installer that replaces the running program. On Windows a declined prompt
// fails with kErrorCancelled; here pkexec's prompt is not waited for.
Status start_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir);

}  // namespace platform
