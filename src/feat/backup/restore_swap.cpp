/*
 * Plans, journals, performs, undoes and commits the renames that exchange files of the data home
 * for staged ones, and settles what an earlier run left half done. The plan is written to disk
 * first, and its entries then drive both swap_in and its reversal. No progress is recorded per
 * file: which of the staged, aside and current files exist tells how far each entry came. At
 * start, finish_interrupted_restores reads the same plan back, checks each path in it, and picks
 * the direction by the folder's name and the marker.
 */
#include "feat/backup/restore_swap.hpp"

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "logging/log.hpp"
#include "platform/move_file.hpp"
#include "utils/hex.hpp"
#include "utils/new_file.hpp"
#include "utils/read_file.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::feat::backup";
// The first line of a journal tells read_journal whether "add" lines carry a digest, so a change
// to the line format needs a header of its own.
constexpr std::string_view kJournalHeader = "quenor restore swap 2";
// Journals of the first kind name added files without their digest.
constexpr std::string_view kDigestlessHeader = "quenor restore swap 1";
// The trailing blank belongs to the prefix: journal_text writes it and journal_entry cuts it off
// by size.
constexpr std::string_view kReplaces = "replace ";
constexpr std::string_view kAdds = "add ";
constexpr std::string_view kDoneSuffix = "-done";

// Looks at the entry itself and follows no link, so a dangling link counts as present. A path that
// can't be examined counts as present too, since the status is then not not_found.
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

// Reads the whole file into memory; the 32 digest bytes become 64 hex characters.
Result<std::string> file_digest(const fs::path& path) {
  QN_TRY(std::string bytes, help::read_file(path));
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return help::to_hex(digest);
}

// "replace <path>", or "add <digest> <path>".
std::string journal_text(const std::vector<SwapEntry>& plan) {
  std::string text = fmt::format("{}\n", kJournalHeader);
  for (const SwapEntry& entry : plan) {
    // Forward slashes on every system keep the journal's form the same everywhere.
    const std::string name = entry.relative.generic_string();
    if (entry.replaces) {
      text += fmt::format("{}{}\n", kReplaces, name);
      continue;
    }
    // The digest stands before the name because names may hold blanks: the first blank ends the
    // digest and the rest is the name.
    text += fmt::format("{}{} {}\n", kAdds, entry.added_digest, name);
  }
  return text;
}

// A journal line names a file below the data home, never one outside it.
Result<fs::path> journal_path(std::string_view name) {
  const fs::path relative(name);
  // has_root_name catches a Windows path such as "C:x.yaml", which has a drive yet is not
  // absolute.
  if (name.empty() || relative.is_absolute() || relative.has_root_name()) {
    return Error(fmt::format("the restore journal names {}", name));
  }
  for (const fs::path& part : relative) {
    // Whole components are compared, so "profiles/../x" is refused while "profiles/a..b" passes.
    if (part == ".." || part == ".") return Error(fmt::format("the restore journal names {}", name));
  }
  return relative;
}

// Parses one line without its line break. "add ab12 profiles/my file.js" gives the digest "ab12"
// and the path "profiles/my file.js"; without digests, all that follows "add " is the path and the
// digest stays empty.
Result<SwapEntry> journal_entry(std::string_view line, bool with_digest) {
  if (line.starts_with(kReplaces)) {
    QN_TRY(fs::path relative, journal_path(line.substr(kReplaces.size())));
    return SwapEntry{std::move(relative), true, {}};
  }
  if (!line.starts_with(kAdds)) return Error(fmt::format("the restore journal holds {}", line));
  std::string_view rest = line.substr(kAdds.size());
  std::string digest;
  if (with_digest) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return Error(fmt::format("the restore journal holds {}", line));
    digest = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
  }
  QN_TRY(fs::path relative, journal_path(rest));
  return SwapEntry{std::move(relative), false, std::move(digest)};
}

Result<std::vector<SwapEntry>> read_journal(const SwapFolder& folder) {
  QN_TRY(std::string text, help::read_file(folder.journal()));
  std::vector<SwapEntry> plan;
  std::string_view rest = text;
  // Unset until the header has been read, then whether the "add" lines hold digests.
  std::optional<bool> with_digest;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Every line is written with its line break, so a last line without one means the text was cut
    // off, and a shortened name must not be acted on.
    if (end == std::string_view::npos) return Error("the restore journal ends inside a line");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (!with_digest) {
      if (line != kJournalHeader && line != kDigestlessHeader)
        return Error("the restore journal is of an unknown kind");
      with_digest = line == kJournalHeader;
      continue;
    }
    QN_TRY(SwapEntry entry, journal_entry(line, *with_digest));
    plan.push_back(std::move(entry));
  }
  // Only a journal without any line gets here unset; a header alone is a valid, empty plan.
  if (!with_digest) return Error("the restore journal is empty");
  return plan;
}

// Compares by path components: "/d/home2/x" seen from "/d/home" is "../home2/x" and so not below,
// though the strings share a beginning. Paths with no relative form give an empty path and are not
// below either.
bool below(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// The file's folder as it resolves, links followed, stays below `base`: a
// journal line passing through a link to a folder elsewhere touches nothing.
Status resolves_below(const fs::path& base, const fs::path& relative) {
  std::error_code ec;
  const fs::path resolved_base = fs::weakly_canonical(base, ec);
  if (ec) return os_failure(ec, fmt::format("failed to resolve {}", base.string()));
  // Only the parent is resolved, as renaming or removing a link acts on the link itself.
  // weakly_canonical accepts folders that don't exist yet, which a roll-forward may still have to
  // create.
  const fs::path folder = fs::weakly_canonical((base / relative).parent_path(), ec);
  if (ec) return os_failure(ec, fmt::format("failed to resolve {}", (base / relative).string()));
  if (folder != resolved_base && !below(folder, resolved_base)) {
    return Error(fmt::format("the restore journal names {}, which leads to {}", relative.generic_string(),
                             (folder / relative.filename()).string()));
  }
  return Status{};
}

// Every file a start's settling may touch lies in the data home or the
// staging folder where links lead; an added file that is there now must be
// the one the swap put there.
Status check_journal(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  // Runs over the whole plan before the first file is touched, so one bad line stops the settling
  // with nothing moved. Each entry is checked in the three places it can be in.
  for (const SwapEntry& entry : plan) {
    QN_CHECK(resolves_below(home, entry.relative));
    QN_CHECK(resolves_below(folder.dir, fs::path("incoming") / entry.relative));
    QN_CHECK(resolves_below(folder.dir, fs::path("aside") / entry.relative));
  }
  return Status{};
}

// Whether the file at `current` is the one an added entry put there.
Result<bool> put_there_by_swap(const SwapEntry& entry, const fs::path& current) {
  std::error_code ec;
  // An entry from a journal without digests can't be proved and counts as not ours. A link or a
  // folder does too, and is not read.
  if (entry.added_digest.empty() || !fs::is_regular_file(fs::symlink_status(current, ec))) return false;
  QN_TRY(std::string digest, file_digest(current));
  return digest == entry.added_digest;
}

// The folders whose entries the swap changed.
std::set<fs::path> touched_folders(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  // A set, because many files share a folder and each folder needs syncing only once.
  std::set<fs::path> folders;
  for (const SwapEntry& entry : plan) {
    folders.insert((home / entry.relative).parent_path());
    // Moving a current file aside changes two folders, the one it left and the one that now keeps
    // it.
    if (entry.replaces) folders.insert((folder.aside() / entry.relative).parent_path());
  }
  return folders;
}

// Moved in where no file was: it goes again, but only the file the swap put
// there; another is the user's and stays.
Status remove_added(const SwapEntry& entry, const fs::path& current) {
  QN_TRY(bool ours, put_there_by_swap(entry, current));
  if (!ours) return Error(fmt::format("{} is not the file the restore put there", current.string()));
  std::error_code ec;
  fs::remove(current, ec);
  if (ec) return os_failure(ec, fmt::format("failed to remove {}", current.string()));
  return Status{};
}

// Moves what a committed swap still has staged into place.
Status roll_forward_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  for (const SwapEntry& entry : plan) {
    const fs::path staged = folder.incoming() / entry.relative;
    // Nothing staged means the file was already moved in, so a roll-forward that stopped midway
    // can be run again.
    if (!present(staged)) continue;
    QN_CHECK(create_parents(home / entry.relative));
    QN_CHECK(platform::replace_file(staged, home / entry.relative)
                 .context(fmt::format("failed to restore {}", (home / entry.relative).string())));
  }
  return Status{};
}

enum class Outcome { RolledBack, RolledForward };

// Chooses the direction from what is on disk; an error means neither was completed and the folder
// has to stay.
Result<Outcome> settle(const SwapFolder& folder, const fs::path& home) {
  // A retired folder was on its way out after a whole restore.
  if (folder.dir.filename().string().ends_with(kDoneSuffix)) return Outcome::RolledForward;
  // Without a journal no file was renamed yet.
  if (!present(folder.journal())) return Outcome::RolledBack;
  QN_TRY(std::vector<SwapEntry> plan, read_journal(folder).context("failed to read the restore journal"));
  // Must come before both directions, since each of them trusts the plan's paths.
  QN_CHECK(check_journal(folder, home, plan));
  if (present(folder.committed())) {
    QN_CHECK(roll_forward_swap(folder, home, plan));
    return Outcome::RolledForward;
  }
  QN_CHECK(roll_back_swap(folder, home, plan));
  return Outcome::RolledBack;
}

void finish_restore(const SwapFolder& folder, const fs::path& home) {
  Result<Outcome> settled = settle(folder, home);
  // The folder holds the journal and perhaps the only copies of the old files, so it is removed
  // only after settling succeeded.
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

// Has to run before any rename: it looks at the data home as it is and reads the staged files
// where they still lie. The folders it creates on both sides leave swap_in with nothing but
// renames to do.
Result<std::vector<SwapEntry>> plan_swap(const SwapFolder& folder, const fs::path& home,
                                         const std::vector<fs::path>& staged) {
  std::vector<SwapEntry> plan;
  for (const fs::path& relative : staged) {
    SwapEntry entry{relative, present(home / relative), {}};
    if (!entry.replaces) {
      // Taken now because the digest must be in the journal before the file is moved; a replaced
      // file needs none, as its old copy lies aside.
      QN_TRY(entry.added_digest, file_digest(folder.incoming() / relative));
    }
    if (entry.replaces) QN_CHECK(create_parents(folder.aside() / relative));
    QN_CHECK(create_parents(home / relative));
    plan.push_back(std::move(entry));
  }
  return plan;
}

Status write_swap_journal(const SwapFolder& folder, const std::vector<SwapEntry>& plan) {
  // Written under another name, synced and closed, and only then renamed, so a file named
  // "journal" is a complete one. The folder is synced last to make that name durable as well.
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
    // The current file goes aside first. A stop between the two renames leaves no file at that
    // name but the old one in aside, which roll_back_swap puts back.
    if (entry.replaces) swapped = platform::move_file(current, folder.aside() / entry.relative);
    if (swapped.ok()) swapped = platform::move_file(folder.incoming() / entry.relative, current);
    if (!swapped.ok()) return std::move(swapped).error().context(fmt::format("failed to restore {}", current.string()));
  }
  return Status{};
}

Status roll_back_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  // A failure doesn't end the loop: the remaining entries are still put back, and the first error
  // is the one reported.
  std::optional<Error> first;
  for (const SwapEntry& entry : plan) {
    const fs::path current = home / entry.relative;
    Status back;
    if (entry.replaces) {
      const fs::path kept = folder.aside() / entry.relative;
      // No file aside means this one was never moved or is already back. Otherwise the restored
      // file may stand at the target, hence replace_file.
      if (present(kept)) back = platform::replace_file(kept, current);
    } else if (!present(folder.incoming() / entry.relative) && present(current)) {
      back = remove_added(entry, current);
    }
    if (!back.ok() && !first)
      first = std::move(back).error().context(fmt::format("failed to put {} back", current.string()));
  }
  if (first) return std::move(*first);
  return Status{};
}

Status commit_swap(const SwapFolder& folder, const fs::path& home, const std::vector<SwapEntry>& plan) {
  // The renames reach the device before the marker is created; the other way round, a power loss
  // could keep the marker and lose renames it vouches for.
  for (const fs::path& touched : touched_folders(folder, home, plan)) QN_CHECK(help::sync_directory(touched));
  // The marker stays empty, as settle asks only whether it exists.
  QN_TRY(help::NewFile marker, help::NewFile::create_new(folder.committed()));
  QN_CHECK(marker.close());
  return help::sync_directory(folder.dir);
}

Result<SwapFolder> retire_swap_folder(const SwapFolder& folder) {
  SwapFolder done{folder.dir};
  // Appends to the last component without a separator: ".restore-01ab" becomes
  // ".restore-01ab-done". The prefix remains, so the next start still finds the folder and settle
  // knows it by its ending.
  done.dir += kDoneSuffix;
  QN_CHECK(platform::move_file(folder.dir, done.dir));
  return done;
}

void finish_interrupted_restores(const fs::path& home) {
  std::error_code ec;
  fs::directory_iterator entries(home, ec);
  if (ec) return;
  // Collected first and settled afterwards, because settling renames and removes entries of the
  // very folder being listed.
  std::vector<SwapFolder> cut_short;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) break;
    if (!it->path().filename().string().starts_with(kRestoreFolderPrefix)) continue;
    std::error_code kind;
    // is_directory follows links, so links are ruled out first: a link with a matching name is not
    // a staging folder.
    if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
    cut_short.push_back(SwapFolder{it->path()});
  }
  for (const SwapFolder& folder : cut_short) finish_restore(folder, home);
}

}  // namespace feat::backup
