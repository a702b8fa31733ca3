/*
 * Replays the states a restore can be interrupted in, with real files in a test data home, and
 * checks how finish_interrupted_restores settles them. The fixture puts old files in the home and
 * new ones in a staging folder inside it, writes a journal from the planned swap, and lists the
 * single renames so that a test can stop after a chosen one. Later tests write the journal by hand
 * to see which entries are refused. The outcome is read from the home's files, from whether a
 * staging folder is left, and from the log.
 */
#include "feat/backup/restore_swap.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feat/backup/tests/backup_fixture.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using Files = std::map<std::string, std::string>;

// Contains compares this with a whole log line, so level, tag and wording must match to the
// letter.
constexpr const char* kBack =
    "WARN [Backup] Rolled a restore cut short back: the data folder holds the files from "
    "before the restore";
constexpr const char* kForward =
    "WARN [Backup] Rolled a restore cut short forward: the data folder holds the "
    "restored files";

class RestoreSwapTest : public backup_testing::BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    reset();
  }

  // The old files in the data home, the new ones staged.
  void reset() {
    // The staging folder lies inside the home, so this also clears what an earlier round left.
    // Without it a kept folder would be settled again in the next round.
    fs::remove_all(home);
    put(home, old_files);
    folder = SwapFolder{home / ".restore-00112233aabbccdd"};
    put(folder.incoming(), new_files);
  }

  void put(const fs::path& dir, const Files& files) {
    for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
  }

  // Plans the swap for the names in new_files and writes its journal, but moves nothing yet. This
  // is the state after 0 renames.
  std::vector<SwapEntry> journaled() {
    std::vector<fs::path> staged;
    for (const auto& item : new_files) staged.emplace_back(item.first);
    auto plan = plan_swap(folder, home, staged);
    EXPECT_TRUE(plan.ok());
    EXPECT_TRUE(write_swap_journal(folder, *plan).ok());
    return *plan;
  }

  // The renames of the swap in their order.
  std::vector<std::pair<fs::path, fs::path>> renames(const std::vector<SwapEntry>& plan) const {
    std::vector<std::pair<fs::path, fs::path>> steps;
    for (const SwapEntry& entry : plan) {
      // The old file has to leave first: a rename onto an existing file replaces it, and the old
      // bytes would be gone. An added file has nothing to put aside and takes one step.
      if (entry.replaces) steps.emplace_back(home / entry.relative, folder.aside() / entry.relative);
      steps.emplace_back(folder.incoming() / entry.relative, home / entry.relative);
    }
    return steps;
  }

  // The data home's files, without staging folders.
  Files data_files() const {
    Files files;
    for (const auto& [name, bytes] : snapshot(home)) {
      // Drops the files below a staging folder as well, since their names begin with the folder's.
      // Folders go too, so that the result compares with a plain Files map.
      if (!name.starts_with(".restore-") && bytes != "(folder)") files[name] = bytes;
    }
    return files;
  }

  // Matches by prefix, so a folder renamed to end in -done counts as left over too.
  bool staging_left() const {
    for (const auto& item : fs::directory_iterator(home)) {
      if (item.path().filename().string().starts_with(".restore-")) return true;
    }
    return false;
  }

  // Against new_files, three names are in both sets and get replaced, profiles/b.yaml is only here
  // and must survive, and profiles/c.yaml is only there and gets added.
  const Files old_files = {{"config.yaml", "mixed-port: 1\n"},
                           {"kestrin.yaml", "language: de\n"},
                           {"profiles/a.yaml", "old a\n"},
                           {"profiles/b.yaml", "old b\n"}};
  const Files new_files = {{"config.yaml", "mixed-port: 2\n"},
                           {"kestrin.yaml", "language: fr\n"},
                           {"profiles/a.yaml", "new a\n"},
                           {"profiles/c.yaml", "new c\n"}};
  SwapFolder folder;
};

// A restore lays its files over the old ones and deletes none: the result here has five files,
// with profiles/b.yaml still holding its old bytes.
Files restored_set(const Files& old_files, const Files& new_files) {
  Files files = old_files;
  for (const auto& [name, bytes] : new_files) files[name] = bytes;
  return files;
}

TEST_F(RestoreSwapTest, ASwapCutShortAfterAnyRenameIsRolledBackAndACommittedOneForward) {
  // Planned once and used in every round below: reset brings back the same files under the same
  // folder name, so the paths stay valid.
  const std::vector<SwapEntry> plan = journaled();
  const auto steps = renames(plan);
  // Three replaced files at two renames each and one added file at one: 3 * 2 + 1 = 7.
  ASSERT_EQ(steps.size(), 7u);
  // Both ends count: 0 is a journal with nothing moved, 7 is everything moved but not committed,
  // which still has to go back.
  for (std::size_t cut = 0; cut <= steps.size(); ++cut) {
    reset();
    journaled();
    for (std::size_t i = 0; i < cut; ++i) fs::rename(steps[i].first, steps[i].second);
    // A start cut short while rolling back, then the next start.
    if (cut >= 2) fs::rename(folder.aside() / "config.yaml", home / "config.yaml");
    // From cut 2 on, config.yaml is already back and its copy put aside is gone, while the journal
    // still lists it as replaced. The roll-back must then leave the home's file alone.
    finish_interrupted_restores(home);
    EXPECT_EQ(data_files(), old_files) << "cut after " << cut << " renames";
    EXPECT_FALSE(staging_left()) << cut;
  }
  EXPECT_THAT(log_lines(), Contains(kBack));

  reset();
  journaled();
  for (const auto& [from, to] : steps) fs::rename(from, to);
  // The commit decides the direction: with all seven renames done but no commit, the loop above
  // got the old files back.
  QN_ASSERT_OK(commit_swap(folder, home, plan));
  finish_interrupted_restores(home);
  EXPECT_EQ(data_files(), restored_set(old_files, new_files));
  EXPECT_FALSE(staging_left());
  EXPECT_THAT(log_lines(), Contains(kForward));
}

TEST_F(RestoreSwapTest, AFolderCutShortWhileItIsRemovedAfterTheRestoreStaysRestored) {
  const std::vector<SwapEntry> plan = journaled();
  for (const auto& [from, to] : renames(plan)) fs::rename(from, to);
  QN_ASSERT_OK(commit_swap(folder, home, plan));
  auto done = retire_swap_folder(folder);
  QN_ASSERT_OK(done);
  // With both markers gone, this name is all that tells a finished restore from staging without a
  // journal, which would be logged as rolled back.
  EXPECT_EQ(done->dir.filename(), ".restore-00112233aabbccdd-done");
  // The removal got as far as the markers, not yet the files put aside.
  fs::remove(done->committed());
  fs::remove(done->journal());
  finish_interrupted_restores(home);
  EXPECT_EQ(data_files(), restored_set(old_files, new_files));
  EXPECT_FALSE(staging_left());
  EXPECT_THAT(log_lines(), Contains(kForward));
  EXPECT_THAT(log_lines(), ::testing::Not(Contains(kBack)));
}

TEST_F(RestoreSwapTest, StagingWithoutAJournalGoesAndAFailedSwapIsPutBack) {
  // SetUp has staged files but written no journal, so no rename can have begun and dropping the
  // folder is enough.
  finish_interrupted_restores(home);
  EXPECT_EQ(data_files(), old_files);
  EXPECT_FALSE(staging_left());
  EXPECT_THAT(log_lines(), Contains(kBack));

  reset();
  const std::vector<SwapEntry> plan = journaled();
  // Takes away the staged file of the last entry in the plan, so that its move into the home
  // fails.
  fs::remove(folder.incoming() / "profiles/c.yaml");
  const Status swapped = swap_in(folder, home, plan);
  ASSERT_FALSE(swapped.ok());
  EXPECT_THAT(swapped.error().chain(), HasSubstr("failed to restore " + (home / "profiles/c.yaml").string()));
  // Putting files back is a separate call after a failed swap_in, and it needs the same plan.
  QN_ASSERT_OK(roll_back_swap(folder, home, plan));
  EXPECT_EQ(data_files(), old_files);
}

TEST_F(RestoreSwapTest, AJournalNamingAPathOutsideTheDataHomeMovesNothing) {
  write_file(root / "outside.yaml", "outside\n");
  // Makes the aside folder exist, so that a path leading up out of it could resolve.
  write_file(folder.aside() / "x", "planted\n");
  write_file(folder.journal(), "quenor restore swap 1\nreplace ../outside.yaml\n");
  finish_interrupted_restores(home);
  EXPECT_EQ(read_file(root / "outside.yaml"), "outside\n");
  EXPECT_EQ(data_files(), old_files);
  // A refused journal keeps its folder, and with it any files put aside there.
  EXPECT_TRUE(staging_left());
  EXPECT_THAT(log_lines(), Contains(HasSubstr("ERROR [Backup] Failed to finish the restore cut short in")));
}

// The digest "add" lines carry of a file of these bytes.
constexpr const char* kMineDigest = "fcbc800db3f1867000b852f1ce0044b8f1584f76ade1ed6e65189824f95c3cda";
constexpr const char* kOutsideDigest = "92a214fa61579091222f97eaf8e9bf11c1a728af5a077a3b5568231b6dc5be43";
// Belongs to the bytes of profiles/c.yaml in new_files: whoever changes those must change this
// too.
constexpr const char* kNewCDigest = "f8d690c54177f732003f6e5a3784df58a837aab0655f005458fe0ab1dc2fdc2e";
constexpr const char* kKept = "ERROR [Backup] Failed to finish the restore cut short in";

// Counts over the whole log so far, so callers compare with a running number instead of 1.
std::size_t kept_lines(const std::vector<std::string>& lines) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with(kKept); }));
}

#ifndef _WIN32
// Folder links need rights a Windows user may not hold.
// A journal someone changed may name only what lies in the data home where
// links lead: a folder linked to one outside it is neither written nor
// emptied, whichever way the restore is settled.
TEST_F(RestoreSwapTest, AJournalLeadingThroughALinkOutOfTheDataHomeTouchesNothingThere) {
  struct Case {
    std::string name;
    std::string journal;
    Files staged;  // below the staging folder
    bool committed;
  };
  // Uncommitted cases would roll back, moving a file in or deleting one through the link; the
  // committed one would move a staged file through it. In the last case the aside folder is itself
  // the link, so putting back would empty the folder outside. The digest case needs a digest that
  // fits victim.yaml, or a mismatch alone would explain the refusal.
  const Case cases[] = {
      {"PutBackThroughALinkedFolder",
       "quenor restore swap 1\nreplace linked/victim.yaml\n",
       {{"aside/linked/victim.yaml", "planted\n"}},
       false},
      {"AddedThroughALinkedFolder", "quenor restore swap 1\nadd linked/victim.yaml\n", {}, false},
      {"AddedWithItsDigestThroughALinkedFolder",
       fmt::format("quenor restore swap 2\nadd {} linked/victim.yaml\n", kOutsideDigest),
       {},
       false},
      {"RolledForwardThroughALinkedFolder",
       "quenor restore swap 1\nreplace linked/victim.yaml\n",
       {{"incoming/linked/victim.yaml", "planted\n"}},
       true},
      {"TakenFromALinkedAsideFolder", "quenor restore swap 1\nreplace victim.yaml\n", {}, false},
  };
  std::size_t kept = 0;
  for (const Case& c : cases) {
    reset();
    const fs::path elsewhere = root / "elsewhere";
    // Lies beside the home, where reset does not reach.
    fs::remove_all(elsewhere);
    write_file(elsewhere / "victim.yaml", "outside\n");
    fs::create_directory_symlink(elsewhere, home / "linked");
    fs::create_directories(folder.dir);
    if (c.name == "TakenFromALinkedAsideFolder") fs::create_directory_symlink(elsewhere, folder.aside());
    put(folder.dir, c.staged);
    write_file(folder.journal(), c.journal);
    if (c.committed) write_file(folder.committed(), "");
    finish_interrupted_restores(home);
    // Compares the entire folder, so a changed, missing or extra file shows.
    EXPECT_EQ(snapshot(elsewhere), (Files{{"victim.yaml", "outside\n"}})) << c.name;
    EXPECT_TRUE(staging_left()) << c.name;
    EXPECT_EQ(kept_lines(log_lines()), ++kept) << c.name;
    fs::remove(home / "linked");
  }
}

#endif

// Rolling back an added file removes only the file the swap moved in: one
// the journal names that the restore did not put there is the user's.
TEST_F(RestoreSwapTest, AnAddedFileTheSwapDidNotPutThereIsKept) {
  // The first form carries no digest, so nothing shows whose file it is; the second carries one
  // that does not fit the file's bytes.
  const std::string journals[] = {
      "quenor restore swap 1\nadd profiles/keep.yaml\n",
      fmt::format("quenor restore swap 2\nadd {} profiles/keep.yaml\n", std::string(64, '0')),
  };
  std::size_t kept = 0;
  for (const std::string& journal : journals) {
    reset();
    write_file(home / "profiles" / "keep.yaml", "mine\n");
    write_file(folder.journal(), journal);
    finish_interrupted_restores(home);
    EXPECT_EQ(read_file(home / "profiles" / "keep.yaml"), "mine\n") << journal;
    EXPECT_TRUE(staging_left()) << journal;
    EXPECT_EQ(kept_lines(log_lines()), ++kept) << journal;
  }

  // The file the swap did add goes on a roll-back, as its bytes match.
  reset();
  write_file(home / "profiles" / "keep.yaml", "mine\n");
  write_file(folder.journal(), fmt::format("quenor restore swap 2\nadd {} profiles/keep.yaml\n", kMineDigest));
  finish_interrupted_restores(home);
  EXPECT_FALSE(fs::exists(home / "profiles" / "keep.yaml"));
  EXPECT_FALSE(staging_left());
}

TEST_F(RestoreSwapTest, TheJournalNamesEachAddedFileWithTheDigestOfItsBytes) {
  journaled();
  // Pins the format byte for byte: a header with the version, then one line per file with the path
  // last. Only add lines carry a digest.
  EXPECT_EQ(read_file(folder.journal()),
            "quenor restore swap 2\nreplace config.yaml\nreplace kestrin.yaml\nreplace profiles/a.yaml\n"
            "add " +
                std::string(kNewCDigest) + " profiles/c.yaml\n");
}

}  // namespace
}  // namespace feat::backup
