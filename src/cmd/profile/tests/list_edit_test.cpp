// patch_profile and reorder_profile: edits of the stored list that leave the
// running core alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/profile/tests/profile_ops_fixture.hpp"

namespace cmd {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class ListEditTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml"), item("B", "remote", "B.yaml"), item("C", "local", "C.yaml"),
                  item("D", "local", "D.yaml")};
    PrfOption option;
    option.update_interval = 60;
    option.user_agent = TriStr("agent");
    (*list.items)[1].option = option;
    use_profiles(list);
  }
};

TEST_F(ListEditTest, ReorderMovesTheActiveProfileToTheOverPlace) {
  struct Case {
    const char* active;
    const char* over;
    std::vector<std::string> order;
    bool saved;
  };
  const Case cases[] = {
      {"A", "C", {"B", "C", "A", "D"}, true},  {"D", "B", {"A", "D", "B", "C"}, true},
      {"B", "B", {"A", "B", "C", "D"}, true},  {"A", "X", {"A", "B", "C", "D"}, false},
      {"X", "C", {"A", "B", "C", "D"}, false},
  };
  const IProfiles start = committed();
  for (const Case& c : cases) {
    use_profiles(start);
    std::filesystem::remove(home / "profiles.yaml");
    const std::string args = std::string(R"({"activeId":")") + c.active + R"(","overId":")" + c.over + R"("})";
    EXPECT_EQ(invoke("reorder_profile", args), ipc_testing::resolved("null")) << args;
    EXPECT_EQ(order(committed()), c.order) << args;
    ASSERT_EQ(std::filesystem::exists(home / "profiles.yaml"), c.saved) << args;
    if (c.saved) {
      EXPECT_EQ(order(saved()), c.order) << args;
    }
    EXPECT_THAT(log_lines(),
                ::testing::Contains(std::string("INFO [Cmd] 重新排序配置文件: ") + c.active + " -> " + c.over));
  }
}

TEST_F(ListEditTest, FailedReorderSaveKeepsTheOrder) {
  std::filesystem::create_directories(home / "profiles.yaml" / "blocked");
  const ipc_testing::Delivery reply = invoke("reorder_profile", R"({"activeId":"A","overId":"C"})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(reply.json, HasSubstr(R"("code":"PROFILE_REORDER_FAILED")"));
  EXPECT_THAT(order(committed()), ElementsAreArray({"A", "B", "C", "D"}));
}

TEST_F(ListEditTest, PatchReplacesOnlyTheFieldsItCarries) {
  const std::size_t before = reloads();
  EXPECT_EQ(invoke("patch_profile", R"({"index":"B","profile":{"name":"Renamed","option":{"update_interval":120}}})"),
            ipc_testing::resolved("null"));
  const IProfiles after = committed();
  const PrfItem& patched = (*after.items)[1];
  EXPECT_EQ(patched.name, TriStr("Renamed"));
  EXPECT_EQ(patched.file, TriStr("B.yaml"));
  EXPECT_EQ(patched.itype, TriStr("remote"));
  // The option is replaced as a whole: the user agent is gone.
  ASSERT_TRUE(patched.option);
  EXPECT_EQ(patched.option->update_interval, 120u);
  EXPECT_FALSE(patched.option->user_agent);
  EXPECT_EQ((*saved().items)[1], patched);
  EXPECT_EQ(reloads(), before);
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "B.yaml"));
}

TEST_F(ListEditTest, PatchRefusalsChangeNothing) {
  struct Case {
    const char* args;
    const char* detail;
  };
  const Case cases[] = {
      {R"({"index":"X","profile":{"name":"n"}})", R"(failed to find the profile item \"uid:X\")"},
      {R"({"index":"X","profile":{"file":"sub/a.yaml"}})", "profile file must be a single filename"},
      {R"({"index":"A","profile":{"file":""}})", "profile file must be a single filename"},
      {R"({"index":"A","profile":{"file":".."}})", "profile file must be a single filename"},
      {R"({"index":"A","profile":{"file":"a\\b.yaml"}})", "profile file must be a single filename"},
  };
  const IProfiles before = committed();
  for (const Case& c : cases) {
    EXPECT_EQ(invoke("patch_profile", c.args),
              ipc_testing::rejected(std::string(R"({"code":"PROFILE_UPDATE_FAILED","detail":")") + c.detail + "\"}"))
        << c.args;
  }
  EXPECT_EQ(committed(), before);
  EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));
}

}  // namespace
}  // namespace cmd
