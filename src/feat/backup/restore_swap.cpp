#include "feat/backup/restore_swap.hpp"

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/move_file.hpp"
#include "utils/new_file.hpp"
#include "utils/read_file.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::feat::backup";
constexpr std::string_view kJournalHeader = "quenor restore swap 1";
constexpr std::string_view kReplaces = "replace ";
constexpr std::string_view kAdds = "add ";
constexpr std::string_view kDoneSuffix = "-done";

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

Error os_failure(const std::error_code& ec, std::string what) {
  return Error::from_os(ec.value(), fmt::format("{}: {}", what, ec.message()));
}

Status create_parents(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return os_failure(ec, fmt::format("failed to create {}", path.parent_path().string()));
  return Status{};
}

std::string journal_text(const std::vector<SwapEntry>& plan) {
  std::string text = fmt::format("{}\n", kJournalHeader);
  for (const SwapEntry& entry : plan) {
    text += fmt::format("{}{}\n", entry.replaces ? kReplaces : kAdds, entry.relative.generic_string());
  }
  return text;
}

// A journal line names a file below the data home, never one outside it.
Result<fs::path> journal_path(std::string_view name) {
  const fs::path relative(name);
  if (name.empty() || relative.is_absolute() || relative.has_root_name()) {
    return Error(fmt::format("the restore journal names {}", name));
  }
  for (const fs::path& part : relative) {
    if (part == ".." || part == ".") return Error(fmt::format("the restore journal names {}", name));
  }
  return relative;
}

Result<std::vector<SwapEntry>> read_journal(const SwapFolder& folder) {
  QN_TRY(std::string text, help::read_file(folder.journal()));
  std::vector<SwapEntry> plan;
  std::string_view rest = text;
  bool header = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return Error("the restore journal ends inside a line");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (std::exchange(header, false)) {
      if (line != kJournalHeader) return Error("the restore journal is of an unknown kind");
      continue;
    }
    const bool replaces = line.starts_with(kReplaces);
    if (!replaces && !line.starts_with(kAdds)) return Error(fmt::format("the restore journal holds {}", line));
    QN_TRY(fs::path relative, journal_path(line.substr(replaces ? kReplaces.size() : kAdds.size())));
    plan.push_back(SwapEntry{std::move(relative), replaces});
  }
  if (header) return Error("the restore journal is empty");
  return plan;
}

// The folders whose entries the swap changed.
std::set<fs::path> touched_folders(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  std::set<fs::path> folders;
  for (const SwapEntry& entry : plan) {
    folders.insert((home / entry.relative).parent_path());
    if (entry.replaces) folders.insert((folder.aside() / entry.relative).parent_path());
  }
  return folders;
}

// Moves what a committed swap still has staged into place.
Status roll_forward_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  for (const SwapEntry& entry : plan) {
    const fs::path staged = folder.incoming() / entry.relative;
    if (!present(staged)) continue;
    QN_CHECK(create_parents(home / entry.relative));
    QN_CHECK(platform::replace_file(staged, home / entry.relative)
                 .context(fmt::format("failed to restore {}", (home / entry.relative).string())));
  }
  return Status{};
}

enum class Outcome { RolledBack, RolledForward };

Result<Outcome> settle(const SwapFolder& folder, const fs::path& home) {
  // A retired folder was on its way out after a whole restore.
  if (folder.dir.filename().string().ends_with(kDoneSuffix)) return Outcome::RolledForward;
  // Without a journal no file was renamed yet.
  if (!present(folder.journal())) return Outcome::RolledBack;
  QN_TRY(std::vector<SwapEntry> plan, read_journal(folder).context("failed to read the restore journal"));
  if (present(folder.committed())) {
    QN_CHECK(roll_forward_swap(folder, home, plan));
    return Outcome::RolledForward;
  }
  QN_CHECK(roll_back_swap(folder, home, plan));
  return Outcome::RolledBack;
}

void finish_restore(const SwapFolder& folder, const fs::path& home) {
  Result<Outcome> settled = settle(folder, home);
  if (!settled.ok()) {
    QN_LOG_ERROR(LogCategory::Backup, "Failed to finish the restore cut short in {}, kept for the next start: {:#}",
                 folder.dir.string(), settled.error());
    return;
  }
  std::error_code ec;
  fs::remove_all(folder.dir, ec);
  if (ec) QN_LOG_WARN(LogCategory::Backup, "Failed to remove {}: {}", folder.dir.string(), ec.message());
  if (*settled == Outcome::RolledForward) {
    QN_LOG_WARN(LogCategory::Backup, "Rolled a restore cut short forward: the data folder holds the restored files");
    return;
  }
  QN_LOG_WARN(LogCategory::Backup,
              "Rolled a restore cut short back: the data folder holds the files from before the restore");
}

}  // namespace

Result<std::vector<SwapEntry>> plan_swap(const SwapFolder& folder, const fs::path& home,
                                         const std::vector<fs::path>& staged) {
  std::vector<SwapEntry> plan;
  for (const fs::path& relative : staged) {
    SwapEntry entry{relative, present(home / relative)};
    if (entry.replaces) QN_CHECK(create_parents(folder.aside() / relative));
    QN_CHECK(create_parents(home / relative));
    plan.push_back(std::move(entry));
  }
  return plan;
}

Status write_swap_journal(const SwapFolder& folder, const std::vector<SwapEntry>& plan) {
  const fs::path temp = folder.dir / "journal.new";
  QN_TRY(help::NewFile file, help::NewFile::create_new(temp));
  QN_CHECK(file.write_all(journal_text(plan)));
  QN_CHECK(file.sync_to_disk());
  QN_CHECK(file.close());
  QN_CHECK(platform::move_file(temp, folder.journal()));
  return help::sync_directory(folder.dir);
}

Status swap_in(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  for (const SwapEntry& entry : plan) {
    const fs::path current = home / entry.relative;
    Status swapped;
    if (entry.replaces) swapped = platform::move_file(current, folder.aside() / entry.relative);
    if (swapped.ok()) swapped = platform::move_file(folder.incoming() / entry.relative, current);
    if (!swapped.ok()) return std::move(swapped).error().context(fmt::format("failed to restore {}", current.string()));
  }
  return Status{};
}

Status roll_back_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  std::optional<Error> first;
  for (const SwapEntry& entry : plan) {
    const fs::path current = home / entry.relative;
    Status back;
    if (entry.replaces) {
      const fs::path kept = folder.aside() / entry.relative;
      if (present(kept)) back = platform::replace_file(kept, current);
    } else if (!present(folder.incoming() / entry.relative) && present(current)) {
      // Moved in where no file was: it goes again.
      std::error_code ec;
      fs::remove(current, ec);
      if (ec) back = os_failure(ec, fmt::format("failed to remove {}", current.string()));
    }
    if (!back.ok() && !first)
      first = std::move(back).error().context(fmt::format("failed to put {} back", current.string()));
  }
  if (first) return std::move(*first);
  return Status{};
}

Status commit_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  for (const fs::path& touched : touched_folders(folder, home, plan)) QN_CHECK(help::sync_directory(touched));
  QN_TRY(help::NewFile marker, help::NewFile::create_new(folder.committed()));
  QN_CHECK(marker.close());
  return help::sync_directory(folder.dir);
}

Result<SwapFolder> retire_swap_folder(const SwapFolder& folder) {
  SwapFolder done{folder.dir};
  done.dir += kDoneSuffix;
  QN_CHECK(platform::move_file(folder.dir, done.dir));
  return done;
}

void finish_interrupted_restores(const fs::path& home) {
  std::error_code ec;
  fs::directory_iterator entries(home, ec);
  if (ec) return;
  std::vector<SwapFolder> cut_short;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) break;
    if (!it->path().filename().string().starts_with(kRestoreFolderPrefix)) continue;
    std::error_code kind;
    if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
    cut_short.push_back(SwapFolder{it->path()});
  }
  for (const SwapFolder& folder : cut_short) finish_restore(folder, home);
}

}  // namespace feat::backup
