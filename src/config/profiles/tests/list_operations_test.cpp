// Operations on the profile list record: lookups, current choice, removal
// with companions, reordering, menu entries, option merge and timer figures.
#include <gtest/gtest.h>

#include <limits>

#include "config/profiles/file_name.hpp"
#include "config/profiles/profile_records.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

PrfItem item(std::string_view uid, std::string_view type, std::string_view file = {}) {
  PrfItem out;
  out.uid = uid;
  out.itype = type;
  if (!file.empty()) out.file = file;
  return out;
}

std::vector<std::string> uids(const IProfiles& profiles) {
  std::vector<std::string> out;
  for (const PrfItem& i : *profiles.items) out.push_back(i.uid ? i.uid->str() : "-");
  return out;
}

std::vector<std::string> texts(const std::vector<TriStr>& files) {
  return std::vector<std::string>(files.begin(), files.end());
}

// A profile with all five companions, a second profile and the global items.
IProfiles with_companions() {
  IProfiles profiles;
  PrfItem profile = item("L1", "local", "L1.yaml");
  profile.option = PrfOption{};
  profile.option->merge = "m1";
  profile.option->script = "s1";
  profile.option->rules = "r1";
  profile.option->proxies = "p1";
  profile.option->groups = "g1";
  profiles.items = std::vector<PrfItem>{item("Merge", "merge", "Merge.yaml"), profile,
                                        item("g1", "groups", "g1.yaml"),      item("m1", "merge", "m1.yaml"),
                                        item("s1", "script", "s1.js"),        item("r1", "rules", "r1.yaml"),
                                        item("p1", "proxies", "p1.yaml"),     item("R2", "remote", "R2.yaml")};
  profiles.current = "L1";
  return profiles;
}

TEST(ProfileListTest, GetItemFindsFirstSetUidOrNamesTheUid) {
  IProfiles profiles;
  Result<const PrfItem*> none = profiles.get_item("a");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "failed to get the profile item \"uid:a\"");
  ASSERT_NE(none.error().find<ProfileLookupError>(), nullptr);
  EXPECT_EQ(none.error().find<ProfileLookupError>()->uid, "a");

  profiles.items = std::vector<PrfItem>{PrfItem{}, item("a", "local", "first"), item("a", "local", "second")};
  Result<const PrfItem*> found = profiles.get_item("a");
  QN_ASSERT_OK(found);
  EXPECT_EQ((*found)->file, TriStr("first"));
  EXPECT_FALSE(profiles.get_item("").ok());
}

TEST(ProfileListTest, SetCurrentIfExistsTakesAnyExistingUid) {
  IProfiles profiles;
  profiles.set_current_if_exists(std::nullopt);
  ASSERT_TRUE(profiles.items);
  EXPECT_TRUE(profiles.items->empty());
  EXPECT_FALSE(profiles.current);

  profiles.items->push_back(item("m1", "merge"));
  profiles.set_current_if_exists(TriStr("missing"));
  EXPECT_FALSE(profiles.current);
  profiles.set_current_if_exists(TriStr("m1"));
  EXPECT_EQ(profiles.current, TriStr("m1"));
}

TEST(ProfileListTest, PushItemMakesOnlyAProfileCurrent) {
  IProfiles profiles;
  PrfItem merge = item("m1", "merge");
  merge.file_data = "kept";
  profiles.push_item(merge);
  EXPECT_FALSE(profiles.current);
  EXPECT_EQ(profiles.items->back().file_data, "kept");
  profiles.push_item(item("R1", "remote"));
  EXPECT_EQ(profiles.current, TriStr("R1"));
  profiles.push_item(item("L1", "local"));
  EXPECT_EQ(profiles.current, TriStr("R1"));
  EXPECT_EQ(uids(profiles), (std::vector<std::string>{"m1", "R1", "L1"}));
}

TEST(ProfileListTest, RemoveTakesTheCompanionsAndPicksTheNextProfile) {
  IProfiles profiles = with_companions();
  Result<ItemRemoval> removed = profiles.remove_item("L1");
  QN_ASSERT_OK(removed);
  EXPECT_TRUE(removed->was_current);
  EXPECT_EQ(texts(removed->files),
            (std::vector<std::string>{"L1.yaml", "m1.yaml", "s1.js", "r1.yaml", "p1.yaml", "g1.yaml"}));
  EXPECT_EQ(uids(profiles), (std::vector<std::string>{"Merge", "R2"}));
  EXPECT_EQ(profiles.current, TriStr("R2"));
}

TEST(ProfileListTest, RemoveLeavesItemsThatAreNoCompanionOfTheirKind) {
  IProfiles profiles = with_companions();
  PrfItem& profile = (*profiles.items)[1];
  profile.option->merge = "Merge";  // the global item
  profile.option->script = "R2";    // another profile
  profile.option->rules = "gone";   // names nothing
  profile.option->proxies.reset();
  profiles.current = "R2";
  Result<ItemRemoval> removed = profiles.remove_item("L1");
  QN_ASSERT_OK(removed);
  EXPECT_FALSE(removed->was_current);
  EXPECT_EQ(texts(removed->files), (std::vector<std::string>{"L1.yaml", "g1.yaml"}));
  EXPECT_EQ(uids(profiles), (std::vector<std::string>{"Merge", "m1", "s1", "r1", "p1", "R2"}));
  EXPECT_EQ(profiles.current, TriStr("R2"));
}

TEST(ProfileListTest, RemoveWithoutCurrentOrUnknownUid) {
  IProfiles profiles;
  profiles.items = std::vector<PrfItem>{item("m1", "merge"), item("A", "local"), item("B", "remote")};
  Result<ItemRemoval> missing = profiles.remove_item("C");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "failed to get the profile item \"uid:C\"");
  EXPECT_FALSE(profiles.current);
  EXPECT_EQ(profiles.items->size(), 3u);

  Result<ItemRemoval> removed = profiles.remove_item("m1");
  QN_ASSERT_OK(removed);
  EXPECT_TRUE(removed->was_current);
  EXPECT_TRUE(removed->files.empty());
  EXPECT_EQ(profiles.current, TriStr("A"));

  profiles.current = "A";
  QN_ASSERT_OK(profiles.remove_item("A"));
  QN_ASSERT_OK(profiles.remove_item("B"));
  EXPECT_FALSE(profiles.current);
}

TEST(ProfileListTest, ReorderMovesAroundTheDropTarget) {
  const struct {
    std::string_view active, over;
    bool changed;
    std::vector<std::string> order;
  } cases[] = {
      {"A", "C", true, {"B", "C", "A"}},  {"C", "A", true, {"C", "A", "B"}},  {"B", "B", true, {"A", "B", "C"}},
      {"A", "X", false, {"A", "B", "C"}}, {"X", "A", false, {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    IProfiles profiles;
    profiles.items = std::vector<PrfItem>{item("A", "local"), item("B", "local"), item("C", "local")};
    EXPECT_EQ(profiles.reorder(c.active, c.over), c.changed) << c.active << c.over;
    EXPECT_EQ(uids(profiles), c.order) << c.active << c.over;
  }
  IProfiles empty;
  EXPECT_FALSE(empty.reorder("A", "A"));
}

TEST(ProfileListTest, MenuEntriesListNamedItems) {
  IProfiles profiles;
  EXPECT_FALSE(profiles.menu_entries());
  profiles.items = std::vector<PrfItem>{item("A", "local"), item("B", "remote"), PrfItem{}};
  (*profiles.items)[0].name = "First";
  (*profiles.items)[1].name = "Second";
  (*profiles.items)[2].name = "No uid";
  profiles.current = "B";
  auto entries = profiles.menu_entries();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].uid, "A");
  EXPECT_FALSE((*entries)[0].is_current);
  EXPECT_EQ((*entries)[1].name, "Second");
  EXPECT_TRUE((*entries)[1].is_current);
}

TEST(PrfOptionTest, MergeTakesEverySetFieldOfTheOverride) {
  EXPECT_FALSE(PrfOption::merge_options(std::nullopt, std::nullopt));
  PrfOption base;
  base.user_agent = "agent";
  base.with_proxy = true;
  base.rules = "r1";
  EXPECT_EQ(PrfOption::merge_options(base, std::nullopt), base);
  EXPECT_EQ(PrfOption::merge_options(std::nullopt, base), base);

  PrfOption over;
  over.with_proxy = false;
  over.update_interval = 60;
  over.rules = "r2";
  std::optional<PrfOption> merged = PrfOption::merge_options(base, over);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->user_agent, TriStr("agent"));
  EXPECT_EQ(merged->with_proxy, false);
  EXPECT_EQ(merged->update_interval, 60u);
  EXPECT_EQ(merged->rules, TriStr("r2"));
}

TEST(PrfItemTest, CompanionAccessorsReadTheOption) {
  PrfItem plain;
  EXPECT_FALSE(plain.option_merge());
  IProfiles profiles = with_companions();
  const PrfItem& profile = (*profiles.items)[1];
  EXPECT_EQ(profile.option_merge(), TriStr("m1"));
  EXPECT_EQ(profile.option_script(), TriStr("s1"));
  EXPECT_EQ(profile.option_rules(), TriStr("r1"));
  EXPECT_EQ(profile.option_proxies(), TriStr("p1"));
  EXPECT_EQ(profile.option_groups(), TriStr("g1"));
}

PrfItem timed(std::optional<std::uint64_t> interval, std::optional<bool> allow, std::optional<std::uint64_t> updated) {
  PrfItem out;
  out.option = PrfOption{};
  out.option->update_interval = interval;
  out.option->allow_auto_update = allow;
  out.updated = updated;
  return out;
}

TEST(PrfItemTest, TimerScheduleFigures) {
  using Schedule = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(PrfItem{}.timer_schedule(true, 1000), Schedule());
  EXPECT_EQ(timed(0, std::nullopt, 1).timer_schedule(false, 1000), Schedule());
  EXPECT_EQ(timed(60, false, 1).timer_schedule(false, 1000), Schedule());
  EXPECT_EQ(timed(60, true, 1000).timer_schedule(false, 1600), Schedule({60, 3000}));
  EXPECT_EQ(timed(60, std::nullopt, 5000).timer_schedule(false, 1000), Schedule({60, 3600}));
  EXPECT_EQ(timed(60, std::nullopt, 1).timer_schedule(false, 1000000), Schedule({60, 0}));
  EXPECT_EQ(timed(60, std::nullopt, 0).timer_schedule(true, 1000), Schedule({60, 0}));
  EXPECT_EQ(timed(60, std::nullopt, 0).timer_schedule(false, 1000), Schedule({60, 3600}));
  EXPECT_EQ(timed(60, std::nullopt, std::nullopt).timer_schedule(true, 1000), Schedule({60, 3600}));
  EXPECT_EQ(timed(kMax, std::nullopt, std::nullopt).timer_schedule(true, -5), Schedule({kMax, kMax}));
}

TEST(PrfItemTest, NextUpdateAndIntervalSeconds) {
  EXPECT_EQ(PrfItem::next_update_at(60, 1000), 4600);
  EXPECT_EQ(PrfItem::next_update_at(-1, 1000), std::nullopt);
  EXPECT_EQ(PrfItem::next_update_at(60, 0), std::nullopt);
  EXPECT_EQ(PrfItem::next_update_at(60, std::nullopt), std::nullopt);
  EXPECT_EQ(PrfItem::next_update_at(std::numeric_limits<std::int64_t>::max() / 60 + 1, 1), std::nullopt);
  EXPECT_EQ(PrfItem::next_update_at(60, std::numeric_limits<std::int64_t>::max() - 10), std::nullopt);
  EXPECT_EQ(timer::interval_seconds(1440), 86400u);
  EXPECT_EQ(timer::interval_seconds(std::numeric_limits<std::uint64_t>::max() / 60 + 1), std::nullopt);
}

TEST(ProfileListTest, RaiseShortUpdateIntervals) {
  IProfiles profiles;
  EXPECT_EQ(profiles.raise_short_update_intervals(1440), 0u);
  profiles.items =
      std::vector<PrfItem>{timed(60, {}, {}),           timed(0, {}, {}), timed(1440, {}, {}), timed(2880, {}, {}),
                           timed(std::nullopt, {}, {}), PrfItem{},        timed(1439, {}, {})};
  EXPECT_EQ(profiles.raise_short_update_intervals(1440), 2u);
  std::vector<std::optional<std::uint64_t>> intervals;
  for (const PrfItem& i : *profiles.items) {
    intervals.push_back(i.option ? i.option->update_interval : std::optional<std::uint64_t>(99));
  }
  EXPECT_EQ(intervals, (std::vector<std::optional<std::uint64_t>>{1440, 0, 1440, 2880, std::nullopt, 99, 1440}));
}

TEST(FileNameTest, OnlySinglePlainNamesPass) {
  const struct {
    std::string_view name;
    bool valid;
  } cases[] = {
      {"R1abc.yaml", true},
      {"no extension", true},
      {"with space.js", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b.yaml", false},
      {"/abs.yaml", false},
      {"a\\b.yaml", false},
      {"..\\up", false},
      {"C:evil.yaml", false},
      {"c:", false},
      {"line\nbreak", false},
      {std::string_view("nul\0x", 5), false},
      {"tab\there", false},
      {"del\x7f", false},
  };
  for (const auto& c : cases) {
    Status checked = profiles::validate_file_name(c.name);
    EXPECT_EQ(checked.ok(), c.valid) << c.name;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().message(), "profile file must be a single filename");
    }
  }
}

}  // namespace
