/*
 * Builds the path of a program shipped with the client from a folder and a bare name. The folder
 * is the one set by set_sidecar_program_dir, or else that of the running executable, looked up on
 * each call.
 */
#include "core/validate/sidecar_program.hpp"

#include <mutex>
#include <string>

#include "platform/known_folders.hpp"

namespace validate {
namespace {

#ifdef _WIN32
constexpr std::string_view kProgramSuffix = ".exe";
#else
constexpr std::string_view kProgramSuffix = "";
#endif

// The lock guards dir, which the getter and the setter may use from different threads.
struct ProgramDir {
  std::mutex lock;
  std::optional<std::filesystem::path> dir;

  static ProgramDir& global() {
    static ProgramDir instance;
    return instance;
  }
};

// Returns a copy, so the caller works on the path without holding the lock.
std::optional<std::filesystem::path> override_dir() {
  ProgramDir& programs = ProgramDir::global();
  std::lock_guard guard(programs.lock);
  return programs.dir;
}

}  // namespace

Result<std::filesystem::path> sidecar_program_path(std::string_view name) {
  std::optional<std::filesystem::path> dir = override_dir();
  if (!dir) {
    QN_TRY(auto exe_dir, platform::current_exe_dir());
    dir = std::move(exe_dir);
  }
  std::string file(name);
  file += kProgramSuffix;
  return *dir / file;
}

void set_sidecar_program_dir(std::optional<std::filesystem::path> dir) {
  ProgramDir& programs = ProgramDir::global();
  std::lock_guard guard(programs.lock);
  programs.dir = std::move(dir);
}

}  // namespace validate
