// profiles.yaml load with its repairs, save, the edit protocol and the
// append, current-profile reads and the interval migration.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>

#include "config/profiles/store.hpp"
#include "config/profiles/tests/profiles_fixture.hpp"
#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace {

namespace fs = std::filesystem;

// The helpers turn the store's coroutines into plain calls that return once the work is done, so a
// test can look at the files and the committed list straight afterwards.
class ProfilesStoreTest : public ProfilesHomeTest {
 protected:
  IProfiles load() {
    return run([]() -> runtime::Task<IProfiles> { co_return co_await IProfiles::load(); });
  }
  Status append(ProfilesLayer layer, PrfItem& item) {
    return run([&]() -> runtime::Task<Status> { co_return co_await profiles::append_item_locked(layer, item); });
  }
  // The change gets a copy of the list to edit and returns a Status that decides whether the copy
  // is kept.
  Status modify(ProfilesLayer layer, profiles::ProfilesChange change) {
    return run(
        [&]() -> runtime::Task<Status> { co_return co_await profiles::modify_and_save(layer, std::move(change)); });
  }
  Result<yaml::Mapping> current_mapping(const IProfiles& profiles) {
    return run([&]() -> runtime::Task<Result<yaml::Mapping>> { co_return co_await profiles.current_mapping(); });
  }
  Status migrate(ProfilesLayer layer) {
    return run([&]() -> runtime::Task<Status> { co_return co_await init::migrate_update_intervals(layer); });
  }
  // Collects the copies that load sets aside, known by the start of their name, since the rest of
  // the name is not fixed.
  std::vector<std::string> unreadable_copies() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(home)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("profiles.yaml.unreadable-", 0) == 0) out.push_back(name);
    }
    return out;
  }
  // A minimal item whose file is named after its uid. It carries no file_data, so appending it
  // writes no file unless the test adds some.
  static PrfItem local(std::string_view uid) {
    PrfItem out;
    out.uid = uid;
    out.itype = "local";
    out.file = std::string(uid) + ".yaml";
    return out;
  }
};

// An unset list marks "not loaded", which later steps such as the migration tell apart from an
// empty one. Loading must not create the file either.
TEST_F(ProfilesStoreTest, MissingFileGivesAnUnloadedList) {
  IProfiles profiles = load();
  EXPECT_FALSE(profiles.current);
  EXPECT_FALSE(profiles.items);
  EXPECT_TRUE(unreadable_copies().empty());
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));
}

TEST_F(ProfilesStoreTest, UnreadableFileIsCopiedAsideOnce) {
  // The repeated uid key makes the reader refuse the whole file.
  const std::string broken = "current: a\nitems:\n- uid: a\n  uid: b\n";
  write_file(home / "profiles.yaml", broken);
  IProfiles profiles = load();
  EXPECT_FALSE(profiles.items);
  std::vector<std::string> copies = unreadable_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(home / copies[0]), broken);
  // The copy is made besides the original, which keeps its bytes, so the user's data survives in
  // both places.
  EXPECT_EQ(read_file(home / "profiles.yaml"), broken);
}

// Each of the first five items lacks a uid and gets a "d" uid. Items of type remote also get
// allow_auto_update set to true if it is unset, creating the option where needed, but a false
// already there stays. These repairs live in memory only.
TEST_F(ProfilesStoreTest, LoadRepairsUidsAndRemoteOptionsWithoutWriting) {
  const std::string text =
      "current: null\n"
      "items:\n"
      "- type: local\n"
      "- type: remote\n"
      "- type: remote\n"
      "  option:\n"
      "    update_interval: 60\n"
      "- type: remote\n"
      "  option:\n"
      "    allow_auto_update: false\n"
      "- type: Remote\n"
      "- uid: kept\n"
      "  type: local\n"
      "  home: '  https://example.com/page  '\n";
  write_file(home / "profiles.yaml", text);
  IProfiles profiles = load();
  ASSERT_TRUE(profiles.items);
  ASSERT_EQ(profiles.items->size(), 6u);
  const std::regex repaired_uid("d[0-9A-Za-z]{11}");
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE((*profiles.items)[i].uid);
    EXPECT_TRUE(std::regex_match((*profiles.items)[i].uid->str(), repaired_uid)) << (*profiles.items)[i].uid->str();
  }
  // Each repaired item gets a uid of its own, as lookups go by uid.
  EXPECT_NE((*profiles.items)[0].uid, (*profiles.items)[1].uid);

  EXPECT_FALSE((*profiles.items)[0].option);
  PrfOption only_allowed;
  only_allowed.allow_auto_update = true;
  EXPECT_EQ((*profiles.items)[1].option, only_allowed);
  EXPECT_EQ((*profiles.items)[2].option->allow_auto_update, true);
  EXPECT_EQ((*profiles.items)[2].option->update_interval, 60u);
  EXPECT_EQ((*profiles.items)[3].option->allow_auto_update, false);
  // "Remote" with a capital is not the remote type, so this item gets no option.
  EXPECT_FALSE((*profiles.items)[4].option);
  // The address is valid once trimmed, but it is kept with its spaces, so nothing has changed that
  // would call for a rewrite.
  EXPECT_EQ((*profiles.items)[5].home, TriStr("  https://example.com/page  "));

  EXPECT_EQ(read_file(home / "profiles.yaml"), text);
}

// An empty home, one with another scheme and one without a host are all dropped. Unlike the
// repairs above, this one is saved at once: the file gets its heading comment and the five fixed
// keys for each item, and only the valid home remains.
TEST_F(ProfilesStoreTest, InvalidHomeIsDroppedAndTheFileRewritten) {
  write_file(home / "profiles.yaml",
             "items:\n"
             "- uid: a\n  type: local\n  home: ''\n"
             "- uid: b\n  type: local\n  home: ftp://example.com/\n"
             "- uid: c\n  type: local\n  home: 'https:'\n"
             "- uid: d\n  type: local\n  home: http://example.com\n");
  IProfiles profiles = load();
  ASSERT_EQ(profiles.items->size(), 4u);
  EXPECT_FALSE((*profiles.items)[0].home);
  EXPECT_FALSE((*profiles.items)[1].home);
  EXPECT_FALSE((*profiles.items)[2].home);
  EXPECT_EQ((*profiles.items)[3].home, TriStr("http://example.com"));
  EXPECT_EQ(read_file(home / "profiles.yaml"),
            "# Profiles Config for Tarnwell\n\n"
            "current: null\n"
            "items:\n"
            "- uid: a\n  type: local\n  name: null\n  file: null\n  updated: null\n"
            "- uid: b\n  type: local\n  name: null\n  file: null\n  updated: null\n"
            "- uid: c\n  type: local\n  name: null\n  file: null\n  updated: null\n"
            "- uid: d\n  type: local\n  name: null\n  file: null\n  updated: null\n  home: http://example.com\n");
}

// The reader alone would leave the list unset; load turns it into an empty one, because the file
// itself was readable. current is kept although no item has that uid.
TEST_F(ProfilesStoreTest, MissingItemsKeyLoadsAnEmptyList) {
  write_file(home / "profiles.yaml", "current: R1\n");
  IProfiles profiles = load();
  ASSERT_TRUE(profiles.items);
  EXPECT_TRUE(profiles.items->empty());
  EXPECT_EQ(profiles.current, TriStr("R1"));
}

TEST_F(ProfilesStoreTest, AppendWritesTheItemFileOnly) {
  IProfiles start;
  start.items.emplace();
  ProfilesLayer layer(start);
  // The old text is longer than the new one, so any remainder left behind by the write would show.
  write_file(home / "profiles" / "L1.yaml", "old content that is longer\n");
  PrfItem item = local("L1");
  item.file_data = "proxies: []\n";
  QN_ASSERT_OK(append(layer, item));
  // The text is taken out of the caller's item once it is written, and it does not enter the
  // committed list either.
  EXPECT_FALSE(item.file_data);
  EXPECT_EQ(item.uid, TriStr("L1"));
  EXPECT_EQ(read_file(home / "profiles" / "L1.yaml"), "proxies: []\n");
  ProfilesLayer::Snapshot committed = layer.committed();
  ASSERT_EQ(committed->items->size(), 1u);
  EXPECT_FALSE(committed->items->front().file_data);
  EXPECT_EQ(committed->current, TriStr("L1"));
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));

  // Without file_data the item is listed but no file is made for it.
  PrfItem without_data = local("L2");
  QN_ASSERT_OK(append(layer, without_data));
  EXPECT_EQ(profile_files(), (std::vector<std::string>{"L1.yaml"}));
  EXPECT_EQ(layer.committed()->items->size(), 2u);
}

// Each refusal must come before any change to the list or to the disk. A file may be a bare name
// only: "missing/a.yaml" is refused for its folder part, not because the write would fail.
TEST_F(ProfilesStoreTest, AppendRefusals) {
  ProfilesLayer layer(IProfiles{});
  const struct {
    std::optional<TriStr> uid;
    std::optional<TriStr> file;
    std::string_view message;
  } cases[] = {
      {std::nullopt, TriStr("a.yaml"), "the uid should not be null"},
      {TriStr("L1"), std::nullopt, "the file should not be null"},
      {TriStr("L1"), TriStr("../outside.yaml"), "profile file must be a single filename"},
      {TriStr("L1"), TriStr("missing/a.yaml"), "profile file must be a single filename"},
  };
  for (const auto& c : cases) {
    PrfItem item;
    item.uid = c.uid;
    item.file = c.file;
    item.file_data = "x";
    Status appended = append(layer, item);
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().message(), c.message);
  }
  EXPECT_FALSE(layer.committed()->items);
  EXPECT_FALSE(fs::exists(home / "outside.yaml"));

  // Here the item is valid but its folder is gone. The list stays unset, so the file has to be
  // written before the item is committed.
  fs::remove_all(home / "profiles");
  PrfItem unwritable = local("L1");
  unwritable.file_data = "x";
  Status failed = append(layer, unwritable);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "failed to write to file \"L1.yaml\"");
  EXPECT_FALSE(layer.committed()->items);
}

// Both appends run as separate tasks on one layer. If each worked from the same starting list, the
// later commit would lose the other's item.
TEST_F(ProfilesStoreTest, ConcurrentAppendsKeepBothItems) {
  ProfilesLayer layer(IProfiles{});
  PrfItem first = local("A");
  first.file_data = "a";
  PrfItem second = local("B");
  second.file_data = "b";
  auto [a, b] = run([&]() -> runtime::Task<std::pair<Status, Status>> {
    auto one = runtime::spawn_owned(profiles::append_item_locked(layer, first));
    auto two = runtime::spawn_owned(profiles::append_item_locked(layer, second));
    Result<Status> x = co_await one.join();
    Result<Status> y = co_await two.join();
    // join wraps the task's own Status in a Result, so there are two places for an error; either
    // one ends up in the returned Status.
    co_return std::pair{x.ok() ? *x : Status(x.error()), y.ok() ? *y : Status(y.error())};
  });
  QN_EXPECT_OK(a);
  QN_EXPECT_OK(b);
  EXPECT_EQ(layer.committed()->items->size(), 2u);
  EXPECT_EQ(profile_files(), (std::vector<std::string>{"A.yaml", "B.yaml"}));
}

// A successful change ends in the file and in the committed list alike; a change that returns an
// error leaves the list as it was.
TEST_F(ProfilesStoreTest, ModifyAndSaveWritesThenCommits) {
  IProfiles start;
  start.items = std::vector<PrfItem>{local("A"), local("B")};
  ProfilesLayer layer(start);
  Status reordered = modify(layer, [](IProfiles& copy) -> runtime::Task<Status> {
    copy.reorder("A", "B");
    co_return Status{};
  });
  QN_ASSERT_OK(reordered);
  EXPECT_EQ(layer.committed()->items->front().uid, TriStr("B"));
  EXPECT_EQ(IProfiles::deserialize_yaml(read_file(home / "profiles.yaml")).value(), *layer.committed());

  Status refused = modify(layer, [](IProfiles& copy) -> runtime::Task<Status> {
    // The items are cleared in the copy only, so after the error both are still committed.
    copy.items->clear();
    co_return Error("no change");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "no change");
  EXPECT_EQ(layer.committed()->items->size(), 2u);
}

// The change adds "mine" to its copy while the committed list gains "theirs" behind its back. The
// commit is then refused, and the file must end up with A and "theirs" but without "mine", or the
// next load would bring back a change that was reported as failed.
TEST_F(ProfilesStoreTest, RefusedCommitWritesTheCommittedListBack) {
  IProfiles start;
  start.items = std::vector<PrfItem>{local("A")};
  ProfilesLayer layer(start);
  Status conflicted = modify(layer, [&layer](IProfiles& copy) -> runtime::Task<Status> {
    copy.items->push_back(local("mine"));
    // Another writer replaces the committed list without the edit slot.
    layer.edit_draft([](IProfiles& draft) { draft.items->push_back(local("theirs")); });
    layer.apply();
    co_return Status{};
  });
  ASSERT_FALSE(conflicted.ok());
  EXPECT_EQ(conflicted.error().message(), "Optimistic lock failed: Committed data has changed during async operation");
  IProfiles on_disk = IProfiles::deserialize_yaml(read_file(home / "profiles.yaml")).value();
  EXPECT_EQ(on_disk, *layer.committed());
  EXPECT_EQ(on_disk.items->back().uid, TriStr("theirs"));
}

// A write-back that took its list before waiting for the edit slot would save a stale one. The
// test holds the slot itself, starts the write-back, commits a newer list and only then lets go.
TEST_F(ProfilesStoreTest, WriteBackWaitsForARunningChangeAndWritesItsResult) {
  IProfiles start;
  start.items = std::vector<PrfItem>{local("A")};
  ProfilesLayer layer(start);
  run([&]() -> runtime::Task<void> {
    auto taking = layer.wait_edit_slot();
    // Held in an optional so that reset can release the slot in the middle of the coroutine.
    std::optional<DraftEditGuard> change_slot;
    {
      DraftEditGuard taken = co_await std::move(taking);
      change_slot.emplace(std::move(taken));
    }
    auto writing = runtime::spawn_owned(profiles::write_back_committed(layer));
    // Gives the write-back time to reach its wait. If it did not wait, it would save the list
    // without "newer".
    co_await runtime::sleep(std::chrono::milliseconds(100));
    // The running change commits a newer list and ends.
    layer.edit_draft([](IProfiles& draft) { draft.items->push_back(local("newer")); });
    layer.apply();
    // Must come before the join below: the write-back needs the slot, so joining first would wait
    // for ever.
    change_slot.reset();
    auto joining = writing.join();
    Status joined = co_await std::move(joining);
    QN_EXPECT_OK(joined);
  });
  IProfiles on_disk = IProfiles::deserialize_yaml(read_file(home / "profiles.yaml")).value();
  EXPECT_EQ(on_disk, *layer.committed());
}

// Fixes the exact file text: the heading comment, a blank line, then the list with its unset
// fields as null.
TEST_F(ProfilesStoreTest, SaveFileLockedWritesTheCommittedList) {
  IProfiles start;
  start.current = "A";
  start.items = std::vector<PrfItem>{local("A")};
  ProfilesLayer layer(start);
  Status saved = run([&]() -> runtime::Task<Status> { co_return co_await profiles::save_file_locked(layer); });
  QN_ASSERT_OK(saved);
  EXPECT_EQ(read_file(home / "profiles.yaml"),
            "# Profiles Config for Tarnwell\n\n"
            "current: A\n"
            "items:\n"
            "- uid: A\n  type: local\n  name: null\n  file: A.yaml\n  updated: null\n");
}

// Having no current profile is a normal state and gives an empty mapping, while a current uid that
// no item has is an error. current_item returns nullptr for both.
TEST_F(ProfilesStoreTest, CurrentItemAndMapping) {
  IProfiles profiles;
  EXPECT_EQ(profiles.current_item(), nullptr);
  Result<yaml::Mapping> none = current_mapping(profiles);
  QN_ASSERT_OK(none);
  EXPECT_EQ(none->size(), 0u);

  profiles.items = std::vector<PrfItem>{local("A"), local("B")};
  (*profiles.items)[1].file.reset();
  profiles.current = "missing";
  EXPECT_EQ(profiles.current_item(), nullptr);
  EXPECT_EQ(current_mapping(profiles).error().message(), "failed to find the current profile \"uid:missing\"");

  profiles.current = "B";
  // The pointer leads into the profile list itself, not to a copy.
  EXPECT_EQ(profiles.current_item(), &(*profiles.items)[1]);
  EXPECT_EQ(current_mapping(profiles).error().message(), "failed to get the file field");

  (*profiles.items)[1].file = "../profiles.yaml";
  EXPECT_EQ(current_mapping(profiles).error().message(), "profile file must be a single filename");

  profiles.current = "A";
  write_file(home / "profiles" / "A.yaml", "mixed-port: 7890\nproxies: []\n");
  Result<yaml::Mapping> content = current_mapping(profiles);
  QN_ASSERT_OK(content) << content.error().chain();
  // One for each top-level key, mixed-port and proxies.
  EXPECT_EQ(content->size(), 2u);
}

// An unset file, a name that is no plain file name and a file that does not exist each give their
// own message.
TEST_F(ProfilesStoreTest, ReadFileOfAnItem) {
  auto read = [&](std::optional<TriStr> file) {
    return run([file]() -> runtime::Task<Result<std::string>> { co_return co_await PrfItem::read_file(file); });
  };
  EXPECT_EQ(read(std::nullopt).error().message(), "could not find the file");
  EXPECT_EQ(read(TriStr("..")).error().message(), "profile file must be a single filename");
  Result<std::string> missing = read(TriStr("gone.yaml"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "failed to read the file \"" + (home / "profiles" / "gone.yaml").string() + "\"");
  // Besides the message with the full path, the chain keeps at least one more entry for the
  // underlying cause.
  EXPECT_GE(missing.error().messages().size(), 2u);
  write_file(home / "profiles" / "s1.js", "function main(config) { return config; }\n");
  EXPECT_EQ(read(TriStr("s1.js")).value(), "function main(config) { return config; }\n");
}

// An interval of 60 is raised to 1440, while 0 and an item without option stay as they are. The
// marker file then keeps later runs from touching the list.
TEST_F(ProfilesStoreTest, MigrationRaisesShortIntervalsOnce) {
  IProfiles start;
  start.items = std::vector<PrfItem>{local("A"), local("B"), local("C")};
  (*start.items)[0].option = PrfOption{};
  (*start.items)[0].option->update_interval = 60;
  (*start.items)[1].option = PrfOption{};
  (*start.items)[1].option->update_interval = 0;
  ProfilesLayer layer(start);
  QN_ASSERT_OK(migrate(layer));
  EXPECT_EQ(layer.committed()->items->front().option->update_interval, 1440u);
  EXPECT_EQ((*layer.committed()->items)[1].option->update_interval, 0u);
  EXPECT_TRUE(fs::exists(home / ".update-interval-migrated"));
  // Only the existence of the marker counts, so it is empty.
  EXPECT_EQ(read_file(home / ".update-interval-migrated"), "");
  EXPECT_EQ(IProfiles::deserialize_yaml(read_file(home / "profiles.yaml")).value(), *layer.committed());

  // Done once: a later short interval stays.
  fs::remove(home / "profiles.yaml");
  layer.edit_draft([](IProfiles& draft) { draft.items->front().option->update_interval = 5; });
  layer.apply();
  QN_ASSERT_OK(migrate(layer));
  EXPECT_EQ(layer.committed()->items->front().option->update_interval, 5u);
  // The file was removed above, so its absence shows that the second run saved nothing.
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));
}

// No interval needs raising, so profiles.yaml is not saved, but the marker is still set and the
// check is not repeated.
TEST_F(ProfilesStoreTest, MigrationWithoutChangesWritesOnlyTheMarker) {
  IProfiles start;
  start.items = std::vector<PrfItem>{local("A")};
  ProfilesLayer layer(start);
  QN_ASSERT_OK(migrate(layer));
  EXPECT_TRUE(fs::exists(home / ".update-interval-migrated"));
  EXPECT_FALSE(fs::exists(home / "profiles.yaml"));
}

// An unset list may hide items that could not be read. Setting the marker now would keep their
// intervals from being raised once the list loads again.
TEST_F(ProfilesStoreTest, MigrationRefusesAnUnloadedList) {
  ProfilesLayer layer(IProfiles{});
  Status refused = migrate(layer);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "profiles.yaml was not loaded; refusing to record the migration as done");
  EXPECT_FALSE(fs::exists(home / ".update-interval-migrated"));
}

}  // namespace
