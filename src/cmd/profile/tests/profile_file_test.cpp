// save_profile_file, read_profile_file and view_profile on the files of the
// profile list, with the stand-in core checking and running the current one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <boost/json.hpp>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/testing/opened_record.hpp"

namespace cmd {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOldText = "# kept byte for byte\r\nmode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\n";

class ProfileFileTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml"), item("B", "local", "B.yaml"), item("N", "local", "N.yaml"),
                  item("E", "local", "E.exe"), item("X", "local", std::nullopt)};
    use_profiles(list, {{"A.yaml", kOldText}, {"B.yaml", kOldText}, {"E.exe", "MZ"}});
  }
  std::string save_args(const std::string& uid, const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return R"({"index":")" + uid + R"(","fileData":")" + escaped + R"("})";
  }
  std::string profile_text(const std::string& name) { return read_file(home / "profiles" / name); }
};

TEST_F(ProfileFileTest, RejectedSaveOfTheCurrentProfilePutsTheFileBackByteForByte) {
  const std::size_t before = reloads();
  const ipc_testing::Delivery reply = invoke("save_profile_file", save_args("A", cmd_testing::kRejected));
  EXPECT_THAT(reply.json, HasSubstr(R"("status":"invalid")"));
  EXPECT_EQ(profile_text("A.yaml"), kOldText);
  EXPECT_EQ(reloads(), before);
  EXPECT_THAT(log_lines(), Contains(HasSubstr("WARN [Config] [cmd配置save] 文件验证失败: ")));
  EXPECT_THAT(recorded_events(), Contains(HasSubstr("kestrin://notice-message")));
}

TEST_F(ProfileFileTest, SavesReachTheCoreOnlyForTheCurrentProfile) {
  const std::size_t before = reloads();
  EXPECT_EQ(invoke("save_profile_file", save_args("B", cmd_testing::kAccepted)),
            ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(profile_text("B.yaml"), cmd_testing::kAccepted);
  EXPECT_EQ(reloads(), before);

  EXPECT_EQ(invoke("save_profile_file", save_args("A", cmd_testing::kAccepted)),
            ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(profile_text("A.yaml"), cmd_testing::kAccepted);
  EXPECT_EQ(reloads(), before + 1);
  EXPECT_TRUE(eventually([&] {
    auto seen = recorded_events();
    return std::find(seen.begin(), seen.end(), "kestrin://refresh-clash-config null") != seen.end();
  }));
}

TEST_F(ProfileFileTest, SaveEdgeCases) {
  EXPECT_EQ(invoke("save_profile_file", R"({"index":"A"})"), ipc_testing::resolved(R"({"status":"valid"})"));
  EXPECT_EQ(profile_text("A.yaml"), kOldText);

  // A new file the check refuses is removed again.
  invoke("save_profile_file", save_args("N", cmd_testing::kRejected));
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "N.yaml"));

  EXPECT_EQ(invoke("save_profile_file", save_args("Q", "a: 1")),
            ipc_testing::rejected(R"({"detail":"failed to get the profile item \"uid:Q\""})"));
  EXPECT_EQ(invoke("save_profile_file", save_args("X", "a: 1")),
            ipc_testing::rejected(R"({"detail":"file field is null"})"));
}

TEST_F(ProfileFileTest, ReadGivesTheTextOrNothingForAMissingFile) {
  const ipc_testing::Delivery read = invoke("read_profile_file", R"({"index":"A"})");
  EXPECT_EQ(read,
            ipc_testing::resolved(R"("# kept byte for byte\r\nmode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\n")"));
  EXPECT_EQ(invoke("read_profile_file", R"({"index":"N"})"), ipc_testing::resolved(R"("")"));
  EXPECT_FALSE(std::filesystem::exists(home / "profiles" / "N.yaml"));
  EXPECT_EQ(invoke("read_profile_file", R"({"index":"X"})"),
            ipc_testing::rejected(R"({"code":"PROFILE_READ_FAILED","detail":"could not find the file"})"));
  EXPECT_EQ(
      invoke("read_profile_file", R"({"index":"Q"})"),
      ipc_testing::rejected(R"({"code":"PROFILE_READ_FAILED","detail":"failed to get the profile item \"uid:Q\""})"));
  write_file(home / "profiles" / "B.yaml", "\xff\xfe bad");
  const ipc_testing::Delivery bad = invoke("read_profile_file", R"({"index":"B"})");
  EXPECT_THAT(bad.json, HasSubstr(R"(failed to read the file \")"));
}

TEST_F(ProfileFileTest, ViewHandsOnlyProfileFilesToTheOpener) {
  auto opened = platform::testing::OpenedRecord::start({"yaml"});
  QN_ASSERT_OK(opened);
  const std::string profile = (home / "profiles" / "A.yaml").string();

  EXPECT_EQ(invoke("view_profile", R"({"index":"A"})"), ipc_testing::resolved("null"));
  EXPECT_EQ((*opened)->lines(1), std::vector<std::string>{profile});

  const std::string missing = (home / "profiles" / "N.yaml").string();
  const boost::json::object refusal{{"code", "PROFILE_OPEN_FAILED"}, {"detail", "file not found \"" + missing + "\""}};
  EXPECT_EQ(invoke("view_profile", R"({"index":"N"})"), ipc_testing::rejected(boost::json::serialize(refusal)));
  EXPECT_EQ(invoke("view_profile", R"({"index":"X"})"),
            ipc_testing::rejected(R"({"code":"PROFILE_OPEN_FAILED","detail":"the file field is null"})"));
  EXPECT_THAT(invoke("view_profile", R"({"index":"E"})").json, HasSubstr("PROFILE_OPEN_FAILED"));
  EXPECT_EQ((*opened)->lines(2, std::chrono::milliseconds(0)), std::vector<std::string>{profile});
}

}  // namespace
}  // namespace cmd
