#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// The step of a restore that changes the data home: the staged files are
// renamed in one by one, each current file first moved aside. A journal
// written before the first rename lists every file the swap touches; once
// every rename (and the settings save after them) is done, a marker commits
// the swap. A restore cut short anywhere is finished by the next start before
// anything reads the data: without the marker it is rolled back, with it
// rolled forward, so the data home ends as all old or all restored files.
//
//   SwapFolder folder{home / ".restore-0123456789abcdef"};
//   QN_TRY(auto plan, plan_swap(folder, home, staged));
//   QN_CHECK(write_swap_journal(folder, plan));
//   if (!swap_in(folder, home, plan).ok()) QN_CHECK(roll_back_swap(folder, home, plan));
//   QN_CHECK(commit_swap(folder, home, plan));
//   ...
//   finish_interrupted_restores(home);       // at start
namespace feat::backup {

// The staging folder of one restore, inside the data home.
struct SwapFolder {
  std::filesystem::path dir;

  std::filesystem::path incoming() const { return dir / "incoming"; }
  std::filesystem::path aside() const { return dir / "aside"; }
  std::filesystem::path journal() const { return dir / "journal"; }
  std::filesystem::path committed() const { return dir / "committed"; }
};

// A file the swap puts in place, relative to the data home, and whether a
// current file of that name is moved aside for it. A file added where none
// was carries the SHA-256 of its bytes (lower-case hex), so that a roll-back
// removes only the file the swap put there.
struct SwapEntry {
  std::filesystem::path relative;
  bool replaces = false;
  std::string added_digest;
};

// The name of every staging folder begins so.
inline constexpr std::string_view kRestoreFolderPrefix = ".restore-";

// The plan of the staged files as the data home holds them now.
Result<std::vector<SwapEntry>> plan_swap(const SwapFolder& folder, const std::filesystem::path& home,
                                         const std::vector<std::filesystem::path>& staged);

// Writes the journal (in full or not at all, and onto the device) before the
// first rename.
Status write_swap_journal(const SwapFolder& folder, const std::vector<SwapEntry>& plan);

// Renames the staged files in, stopping at the first failure; the caller
// then rolls back.
Status swap_in(const SwapFolder& folder, const std::filesystem::path& home, const std::vector<SwapEntry>& plan);

// Puts the data home back as it was before the swap; safe to repeat after a
// roll-back cut short.
Status roll_back_swap(const SwapFolder& folder, const std::filesystem::path& home, const std::vector<SwapEntry>& plan);

// Makes the renames durable and marks the swap done: from now on the restored
// files stay.
Status commit_swap(const SwapFolder& folder, const std::filesystem::path& home, const std::vector<SwapEntry>& plan);

// Renames the folder of a committed swap to its done name (the prefix, the
// hex and "-done"), so that no part of its removal reads as a swap cut short;
// the folder under its new name.
Result<SwapFolder> retire_swap_folder(const SwapFolder& folder);

// Rolls every restore the data home shows cut short back or forward and
// removes its staging folder, logging which way it went. A folder that cannot
// be settled stays for the next start (logged), as does one whose journal
// leads out of the data home through a link, or names an added file that is
// not the one the swap put there.
void finish_interrupted_restores(const std::filesystem::path& home);

}  // namespace feat::backup
