#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "setup/core_test.hpp"
#include "utils/testing/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ValidateCoreTest : public TempHomeTest {
 protected:
  // The recorded core beside the test program, doing what `mode` says.
  fs::path recorded_core(const std::string& mode) {
    keep_env("QUENOR_RECORDED_CORE", mode);
    return platform::current_exe_dir().value() / SETUP_RECORDED_CORE;
  }
  std::string outcome(const fs::path& core, const fs::path& file, milliseconds limit = milliseconds(10'000)) {
    auto tested = setup::validateCore(core, root, file, limit);
    return tested.ok() ? std::string("passed") : tested.error().message();
  }
  fs::path provider() const { return root / "providers" / "public.yaml"; }
};

struct OutputCase {
  std::string name;
  std::string output;
  int code;
  std::string expected;
};

class KeywordTest : public ValidateCoreTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(KeywordTest, NamesTheLikelyCause) {
  const auto core = recorded_core("answer");
  keep_env("QUENOR_RECORDED_OUTPUT", GetParam().output);
  keep_env("QUENOR_RECORDED_CODE", std::to_string(GetParam().code));
  EXPECT_EQ(outcome(core, provider()), GetParam().expected);
}

std::string keyword_message(const std::string& keyword) {
  return "Mihomo 校验 public.yaml 未通过（" + keyword + "）。请检查文件访问权限、客户端资源与订阅格式。";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordTest,
    ::testing::Values(
        OutputCase{"Accepted", "configuration file test is successful", 0, "passed"},
        OutputCase{"CapitalLetters", "open x: Access is denied.", 1, keyword_message("access is denied")},
        OutputCase{"TableOrderWins", "missing geosite.dat, then yaml: line 3", 1, keyword_message("yaml:")},
        OutputCase{"UnsupportedProxy", "proxy 0: unsupported proxy type: foo", 1, keyword_message("unsupported proxy")},
        OutputCase{"NotInSafePaths", "path is not in safe paths", 1, keyword_message("not in safe paths")},
        OutputCase{"NoKeyword", "something else went wrong", 1,
                   "Mihomo 配置检测未通过（public.yaml）。请检查订阅节点与客户端资源。exit status 1"},
        OutputCase{"OtherExitCode", "", 3,
                   "Mihomo 配置检测未通过（public.yaml）。请检查订阅节点与客户端资源。exit status 3"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ValidateCoreTest, AHangingCoreIsKilledAtTheLimit) {
  const fs::path core = recorded_core("hang");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(core, root / "profiles" / "LPublicFeed.yaml", milliseconds(300)),
            "Mihomo 校验 LPublicFeed.yaml 等待超过 3 分钟，已停止初始化。请稍后再试。");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ValidateCoreTest, ACoreThatCannotStartGivesTheSystemsError) {
  const std::string shown = outcome(root / "no-core", provider());
  EXPECT_EQ(shown.rfind("Mihomo 配置检测未通过（public.yaml）。请检查订阅节点与客户端资源。", 0), 0u) << shown;
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2; the text is the system's.
  EXPECT_TRUE(shown.ends_with(" (os error 2)")) << shown;
}

TEST_F(ValidateCoreTest, TheCoreRunsInTheHomeFolderWithTheseArguments) {
  const fs::path core = recorded_core("record");
  EXPECT_EQ(outcome(core, provider()), "passed");
  std::string args, cwd;
  std::getline(std::ifstream(root / "args"), args);
  std::getline(std::ifstream(root / "cwd"), cwd);
  EXPECT_EQ(args, "-t|-d|" + root.string() + "|-f|" + provider().string() + "|");
  EXPECT_EQ(fs::path(cwd), root);
}

TEST(ClientWindowTest, NoDisplayMeansNoOwnerAfterTheWait) {
  platform::unset_environment_variable("DISPLAY");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(setup::waitForClientWindow(static_cast<std::uint32_t>(::getpid()), milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300));
}

}  // namespace
