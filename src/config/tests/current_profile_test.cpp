/*
 * Checks the rule that decides which uids belong to the current profile: its own uid, and for each
 * companion role the uid from the item's options or else a fixed global name. The tests build an
 * IProfiles in memory and ask is_current_or_companion, so they need no data home or runtime.
 */
#include "config/current_profile.hpp"

#include <gtest/gtest.h>

namespace {

PrfItem item(std::string_view uid) {
  PrfItem out;
  out.uid = TriStr(uid);
  return out;
}

IProfiles list_with(std::optional<std::string_view> current, std::vector<PrfItem> items) {
  IProfiles profiles;
  if (current) profiles.current = TriStr(*current);
  profiles.items = std::move(items);
  return profiles;
}

TEST(CurrentProfileTest, NoCurrentProfileMeansNoMembers) {
  const IProfiles profiles = list_with(std::nullopt, {item("a")});
  for (std::string_view uid : {"a", "Merge", "Script", ""})
    EXPECT_FALSE(profiles::is_current_or_companion(profiles, uid));
}

TEST(CurrentProfileTest, WithoutOptionsTheGlobalItemsAreTheCompanions) {
  // Matching is exact, so a change of case ("merge") or a trailing space ("r1 ") is enough to be
  // refused.
  const IProfiles profiles = list_with("r1", {item("r1"), item("r2")});
  const std::pair<std::string_view, bool> cases[] = {
      {"r1", true},     {"Merge", true},  {"Script", true},  {"Rules", true}, {"Proxies", true},
      {"Groups", true}, {"merge", false}, {"groups", false}, {"r2", false},   {"r1 ", false},
  };
  for (const auto& [uid, member] : cases) EXPECT_EQ(profiles::is_current_or_companion(profiles, uid), member) << uid;
}

TEST(CurrentProfileTest, ACompanionUidReplacesItsGlobalName) {
  PrfItem current = item("r1");
  // Only the merge role is set here, so Script still stands for itself.
  current.option.emplace().merge = TriStr("m1");
  const IProfiles profiles = list_with("r1", {current, item("m1")});
  EXPECT_TRUE(profiles::is_current_or_companion(profiles, "m1"));
  EXPECT_FALSE(profiles::is_current_or_companion(profiles, "Merge"));
  EXPECT_TRUE(profiles::is_current_or_companion(profiles, "Script"));
}

TEST(CurrentProfileTest, ACurrentUidThatNoItemHasOnlyMatchesItself) {
  // The global names count only through an item found for the current uid. No item is called
  // "gone", so even Merge is refused.
  const IProfiles profiles = list_with("gone", {item("r1")});
  EXPECT_TRUE(profiles::is_current_or_companion(profiles, "gone"));
  EXPECT_FALSE(profiles::is_current_or_companion(profiles, "Merge"));
  EXPECT_FALSE(profiles::is_current_or_companion(profiles, "r1"));
}

}  // namespace
