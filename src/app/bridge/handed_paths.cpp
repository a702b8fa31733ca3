#include "app/bridge/handed_paths.hpp"

#include <algorithm>

namespace bridge {
namespace {

namespace fs = std::filesystem;

fs::path normal(std::string_view path) { return fs::path(path).lexically_normal(); }

// Kept as where it leads when handed over, as reads are tested so: a file
// dropped through a link, or below a linked folder, still reads.
fs::path handed(std::string_view path) {
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::path(path), ec);
  return ec ? normal(path) : target.lexically_normal();
}

bool below(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void HandedPaths::add_files(const std::vector<std::string>& paths) {
  std::lock_guard guard(lock_);
  for (const std::string& path : paths) files_.insert(handed(path));
}

void HandedPaths::add_folders(const std::vector<std::string>& paths) {
  std::lock_guard guard(lock_);
  for (const std::string& path : paths) folders_.insert(handed(path));
}

bool HandedPaths::admits(std::string_view path) const {
  const fs::path wanted = normal(path);
  std::lock_guard guard(lock_);
  if (files_.contains(wanted)) return true;
  return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& folder) { return below(wanted, folder); });
}

}  // namespace bridge
