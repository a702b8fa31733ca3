#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The managed core's files: where it lives, which version a core program
// reports, the staging of a downloaded core beside it and the swap.
namespace core_upgrade {

namespace fs = std::filesystem;

// How long a core may take to answer -v before it is killed, since the
// upgrade lock is held meanwhile: 30 s unless a test sets another (none: the
// shipped limit again). The error text always names 30s.
void set_version_probe_limit(std::optional<std::chrono::milliseconds> limit);

// The core program the client starts for `name`.
Result<fs::path> managed_core_path(std::string_view name);

// The third word of what `program -v` prints on its standard output, run on
// the blocking pool: "failed to run {} -v", "{} -v exited with {}", "{} -v
// did not finish within 30s" or "unexpected version output from {}: {}".
runtime::Task<Result<std::string>> probe_core_version(fs::path program);

// 1 to 64 ASCII letters, digits, ".", "-" and "_", starting with a letter
// or a digit.
bool is_usable_version(std::string_view text);

// A staged core file, removed when dropped unless it was moved into place.
class StagedCore {
 public:
  explicit StagedCore(fs::path path) : path_(std::move(path)) {}
  StagedCore(StagedCore&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedCore& operator=(StagedCore&&) = delete;
  ~StagedCore();
  const fs::path& path() const { return path_; }
  // The file was moved into place: nothing to remove.
  void published() { path_.clear(); }

 private:
  fs::path path_;
};

// Unpacks the archive into a new hidden file beside `managed` and requires
// that it answers -v with exactly `expected`.
runtime::Task<Result<StagedCore>> stage_core(fs::path managed, std::string archive, std::string expected);

// Puts the staged core at `managed`, moving a running core aside to
// "<name>.old" first when it cannot be replaced in place.
Status publish_core(StagedCore staged, const fs::path& managed);

// "<name>.old" and ".<name>.rollback" beside the managed core.
fs::path moved_aside_path(const fs::path& managed);
fs::path rollback_link_path(const fs::path& managed, std::string_view name);

}  // namespace core_upgrade
