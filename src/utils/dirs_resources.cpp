// The folder of files shipped with the client.
#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/known_folders.hpp"
#include "utils/dirs.hpp"

namespace dirs {
namespace {

constexpr std::string_view kLogModule = "app_lib::utils::dirs";

#ifdef _WIN32
constexpr std::string_view kServiceProgram = "tarnwell-service.exe";
#else
constexpr std::string_view kServiceProgram = "tarnwell-service";
#endif

}  // namespace

// The detailed cause goes only to the log; the caller receives a fixed message without it.
Result<std::filesystem::path> app_resources_dir() {
  auto folder = platform::current_exe_dir();
  if (!folder.ok()) {
    QN_LOG_ERROR(logging::LogCategory::File, "Failed to get the resource directory: {:#}", folder.error());
    return Error("Failed to get the resource directory");
  }
  return *folder / "resources";
}

// Joins names without touching the disk, so success does not mean that the service program exists;
// a failure to find the program's folder passes through unchanged.
Result<std::filesystem::path> service_path() {
  QN_TRY(auto resources, app_resources_dir());
  return resources / kServiceProgram;
}

}  // namespace dirs
