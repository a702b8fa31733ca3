#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <regex>

#include "error/testing/result_assertions.hpp"
#include "startup/handover.hpp"
#include "startup/instance_record.hpp"
#include "startup/tests/startup_fixture.hpp"

namespace server {
namespace {

class InstanceRecordTest : public startup::testing::StartupTest {
 protected:
  std::filesystem::path record_path() { return *singleton_record_path(); }
  void write_private(const std::filesystem::path& path, std::string_view text) {
    write_file(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
  }
};

TEST_F(InstanceRecordTest, WrittenFormIsCompactJsonWithoutLineEnd) {
  auto path = record_path();
  EXPECT_EQ(path, home / "singleton-instance.json");
  std::string token(64, 'a');
  QN_ASSERT_OK(persist_instance_record(path, {53127, token}));
  EXPECT_EQ(read_file(path), "{\"port\":53127,\"token\":\"" + token + "\"}");
#ifndef _WIN32
  // Windows keeps the record private through its security descriptor.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // The temporary file was renamed into place.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"singleton-instance.json"});
  auto back = read_instance_record(path);
  QN_ASSERT_OK(back) << back.error().chain();
  EXPECT_EQ(*back, (InstanceRecord{53127, token}));
}

TEST_F(InstanceRecordTest, ReadFormsAndTheirFailures) {
  struct Case {
    std::string text;
    std::optional<InstanceRecord> record;  // nothing: the read fails
  };
  std::vector<Case> cases{
      {"{\"token\":\"t\",\"port\":80}", InstanceRecord{80, "t"}},
      {" {\"port\":1,\"extra\":[1],\"token\":\"x\"}\n", InstanceRecord{1, "x"}},
      {"[65535,\"t\"]", InstanceRecord{65535, "t"}},
      {"{\"port\":80}", std::nullopt},
      {"{\"port\":80,\"port\":81,\"token\":\"t\"}", std::nullopt},
      {"{\"port\":65536,\"token\":\"t\"}", std::nullopt},
      {"{\"port\":\"80\",\"token\":\"t\"}", std::nullopt},
      {"{\"port\":80,\"token\":\"t\"} x", std::nullopt},
      {"not json", std::nullopt},
  };
  auto path = record_path();
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    write_private(path, c.text);
    auto read = read_instance_record(path);
    ASSERT_EQ(read.ok(), c.record.has_value()) << c.text;
    if (c.record) {
      EXPECT_EQ(*read, *c.record) << c.text;
    }
  }
}

TEST_F(InstanceRecordTest, RecordMustBeTheUsersPrivateFile) {
  std::filesystem::create_directories(home);
  auto path = record_path();
#ifndef _WIN32
  // Open to others through its mode; Windows has the security descriptor.
  write_file(path, "{\"port\":80,\"token\":\"t\"}");
  std::filesystem::permissions(path, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
  auto shared = read_instance_record(path);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().message(), "current-user file DACL grants access to another SID");
  std::filesystem::remove(path);
#endif
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_instance_record(path).ok());
  EXPECT_FALSE(read_instance_record(home / "missing.json").ok());
}

TEST_F(InstanceRecordTest, TokensAre64FreshLowerCaseHexDigits) {
  auto first = generate_instance_token();
  auto second = generate_instance_token();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{64}"))) << *first;
  EXPECT_NE(*first, *second);
}

TEST(HandoverRequestTest, DeepLinksGoToSchemeFormEncodedAndAnythingElseToVisible) {
  EXPECT_EQ(handover_request(std::nullopt).target, "/commands/visible");
  EXPECT_EQ(handover_request(std::string("--silent")).target, "/commands/visible");
  EXPECT_EQ(handover_request(std::string("QUENOR://install-config?url=x")).target, "/commands/visible");
  EXPECT_EQ(handover_request(std::string("quenor://install-config?url=https://a.b/c d&name=é")).target,
            "/commands/scheme?param=quenor%3A%2F%2Finstall-config%3Furl%3Dhttps%3A%2F%2Fa.b%2Fc+d%26name%3D%C3%A9");
}

}  // namespace
}  // namespace server
