#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "setup/dialogs.hpp"
#include "utils/testing/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DialogsTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fs::create_directories(root / "platform" / "hooks");
    fs::create_directories(root / "platform" / "dialogs");
    std::ofstream(root / "platform" / "hooks" / "dialog-responder");
  }
  std::vector<std::string> lines(std::string_view name) const {
    std::vector<std::string> out;
    std::ifstream in(root / "platform" / "dialogs" / name);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  boost::json::object shown(std::size_t index) const {
    return boost::json::parse(lines("shown").at(index)).as_object();
  }
};

TEST_F(DialogsTest, InformationBoxesShowTheAppIconAndComeToTheFront) {
  std::ofstream(root / "platform" / "dialogs" / "answers") << "6\n";
  EXPECT_EQ(setup::ownedDialog(0, "consent", setup::kConsentStyle), 6);
  EXPECT_EQ(setup::ownedDialog(42, "done", setup::kInformationStyle), 1);
  EXPECT_EQ(setup::ownedDialog(0, "late", setup::kWarningStyle), 1);
  EXPECT_EQ(setup::ownedDialog(0, "failed", setup::kErrorStyle), 1);
  ASSERT_EQ(lines("shown").size(), 4u);
  EXPECT_EQ(shown(0).at("caption").as_string(), "Quenor  ·  Windows x64 安装程序");
  EXPECT_EQ(shown(0).at("style").to_number<std::uint32_t>(), 0x10184u);
  EXPECT_EQ(shown(0).at("icon").as_string(), "APP");
  EXPECT_EQ(shown(1).at("owner").to_number<std::uint64_t>(), 42u);
  EXPECT_EQ(shown(1).at("style").to_number<std::uint32_t>(), 0x10080u);
  EXPECT_EQ(shown(2).at("style").to_number<std::uint32_t>(), 0x10030u);
  EXPECT_EQ(shown(2).at("icon").as_string(), "");
  EXPECT_EQ(shown(3).at("style").to_number<std::uint32_t>(), 0x10010u);
}

TEST_F(DialogsTest, TheConsentBoxDefaultsToNo) { EXPECT_EQ(setup::ownedDialog(0, "consent", setup::kConsentStyle), 7); }

TEST_F(DialogsTest, AStepUnder450MsShowsNoPopup) {
  setup::StopStatus stop = setup::status("quick");
  std::this_thread::sleep_for(milliseconds(100));
  stop();
  EXPECT_TRUE(lines("popups").empty());
}

TEST_F(DialogsTest, ALongStepShowsThePopupAndASecondStopReturns) {
  setup::StopStatus stop = setup::status("正在获取免费节点，请稍候…");
  std::this_thread::sleep_for(milliseconds(700));
  stop();
  EXPECT_EQ(lines("popups"), std::vector<std::string>{"正在获取免费节点，请稍候…"});
  const auto started = std::chrono::steady_clock::now();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(50));
}

TEST_F(DialogsTest, ASmallScreenShowsNoPopup) {
  std::ofstream(root / "platform" / "dialogs" / "screen") << "400 600";
  setup::StopStatus stop = setup::status("slow");
  std::this_thread::sleep_for(milliseconds(700));
  stop();
  EXPECT_TRUE(lines("popups").empty());
}

}  // namespace
