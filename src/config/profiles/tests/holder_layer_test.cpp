// The list operations on the holder's profiles layer. The holder loads once
// per process, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "config/profiles/tests/profiles_fixture.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

class HolderLayerTest : public ProfilesHomeTest {};

TEST_F(HolderLayerTest, AppendSaveAndMigrateReachTheLoadedList) {
  write_file(home / "profiles.yaml",
             "current: null\n"
             "items:\n"
             "- uid: R1\n  type: remote\n  file: R1.yaml\n  option:\n    update_interval: 60\n");
  PrfItem item;
  item.uid = "L1";
  item.itype = "local";
  item.file = "L1.yaml";
  item.file_data = "proxies: []\n";
  Status done = run([&]() -> runtime::Task<Status> {
    QN_CO_CHECK(co_await init::migrate_update_intervals());
    QN_CO_CHECK(co_await profiles::append_item_locked(item));
    co_return co_await profiles::save_file_locked();
  });
  QN_ASSERT_OK(done) << done.error().chain();
  EXPECT_EQ(read_file(home / "profiles" / "L1.yaml"), "proxies: []\n");
  EXPECT_TRUE(std::filesystem::exists(home / ".update-interval-migrated"));
  EXPECT_EQ(read_file(home / "profiles.yaml"),
            "# Profiles Config for Tarnwell\n\n"
            "current: L1\n"
            "items:\n"
            "- uid: R1\n  type: remote\n  name: null\n  file: R1.yaml\n  updated: null\n"
            "  option:\n    update_interval: 1440\n    allow_auto_update: true\n"
            "    merge: null\n    script: null\n    rules: null\n    proxies: null\n    groups: null\n"
            "- uid: L1\n  type: local\n  name: null\n  file: L1.yaml\n  updated: null\n");
}

}  // namespace
