/*
 * Checks the tray's picture, tooltip and refresh functions by running them against a model host,
 * then reading back the log and the model's menu, icon and tooltip. Tray and Handle are
 * process-wide, so each test that goes through Tray installs its own host first, and the fixture
 * clears the exiting flag afterwards. Coroutines are run to their end with block_on, so the
 * assertions see finished refreshes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/profiles/profile_records.hpp"
#include "core/notify/handle.hpp"
#include "core/tray/icon/builtin_icon.hpp"
#include "core/tray/tray.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace tray {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps log order and drops lines of other modules, so ElementsAre can check both the number and
// the order of the tray's lines.
std::vector<std::string> tray_lines(const logging::testing::AppLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.lines())
    if (line.find("[Tray]") != std::string::npos) lines.push_back(line);
  return lines;
}

// Goes through memcpy because the offset need not be aligned for a 32-bit read; at + 4 must not
// pass the end of b.
std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The first (16 pixel) PNG image of the built-in ICO.
std::string small_png() {
  // An ICO file has a 6-byte header, then 16-byte entries with the image's size at byte 8 and its
  // offset at byte 12. For the first entry these are bytes 14 and 18 of the file.
  std::string_view ico = builtin_icon();
  return std::string(ico.substr(le32(ico, 6 + 12), le32(ico, 6 + 8)));
}

class TrayRefreshTest : public TempHomeTest {
 protected:
  // A second write under the same name replaces the first. The temporary stream closes at the end
  // of the statement, so the bytes are written out before a picture is asked for.
  void write_icon(const std::string& name, const std::string& bytes) {
    fs::create_directories(home / "icons");
    std::ofstream(home / "icons" / name, std::ios::binary) << bytes;
  }
  // Blocking here also keeps the referenced settings alive until the coroutine has finished.
  Result<platform::RgbaImage> picture(const IKestrin& settings, bool capable) {
    return rt.handle().block_on(tray_picture(settings, capable));
  }
  void TearDown() override {
    // The flag outlives the test; left set, it would make later refreshes in this process return
    // early.
    handle::Handle::global().set_exiting(false);
    TempHomeTest::TearDown();
  }
  runtime::Runtime rt = runtime::testing::make_runtime(2);
};

TEST_F(TrayRefreshTest, TooltipHasFourLines) {
  IKestrin settings;
  settings.enable_system_proxy = true;
  settings.enable_tun_mode = true;
  IProfiles profiles;
  PrfItem item;
  item.uid = TriStr("u1");
  item.name = TriStr("Work");
  PrfItem nameless;
  nameless.uid = TriStr("u2");
  profiles.items = std::vector<PrfItem>{item, nameless};
  profiles.current = TriStr("u1");
  EXPECT_EQ(tooltip_text(settings, profiles, false), "Quenor 2.6.0\nSystem Proxy: on\nTUN: off\nProfile: Work");
  EXPECT_EQ(tooltip_text(settings, profiles, true), "Quenor 2.6.0\nSystem Proxy: on\nTUN: on\nProfile: Work");
  // "u2" exists but has no name and "gone" matches no item; both give "None". Unset flags read as
  // off, even with TUN usable.
  for (const char* current : {"u2", "gone"}) {
    profiles.current = TriStr(current);
    EXPECT_EQ(tooltip_text(IKestrin{}, profiles, true), "Quenor 2.6.0\nSystem Proxy: off\nTUN: off\nProfile: None");
  }
  profiles.current.reset();
  EXPECT_EQ(tooltip_text(IKestrin{}, profiles, true), "Quenor 2.6.0\nSystem Proxy: off\nTUN: off\nProfile: None");
}

TEST_F(TrayRefreshTest, CustomPictureOnlyFromMatchingPngOrIco) {
  IKestrin settings;
  settings.enable_tun_mode = true;
  settings.tun_tray_icon = true;
  // Both files hold a valid 16 pixel image, so a width of 256 shows that their names were refused,
  // not their contents.
  write_icon("mytun.png", small_png());
  write_icon("tun.jpg", small_png());
  auto builtin = picture(settings, true);
  QN_ASSERT_OK(builtin);
  EXPECT_EQ(builtin->width, 256u);

  // A suffix after the state's name and an upper-case extension are both accepted.
  write_icon("tun-2.PNG", small_png());
  auto custom = picture(settings, true);
  QN_ASSERT_OK(custom);
  EXPECT_EQ(custom->width, 16u);
  EXPECT_EQ(custom->rgba.size(), 16u * 16u * 4u);

  // TUN not usable: the system-proxy state, whose flag is off.
  settings.enable_system_proxy = true;
  auto fallback = picture(settings, false);
  QN_ASSERT_OK(fallback);
  EXPECT_EQ(fallback->width, 256u);
}

TEST_F(TrayRefreshTest, UndecodableCustomPictureIsAnError) {
  IKestrin settings;
  settings.common_tray_icon = true;
  // The first file starts with PNG's signature and fails in decoding; the second has no image
  // signature and is refused as a format. Neither falls back to the built-in picture, which stands
  // in only for a file that is not found or not read.
  write_icon("common.png", "\x89PNG\r\n\x1a\nnot really");
  EXPECT_FALSE(picture(settings, false).ok());
  write_icon("common.png", "plain text");
  auto refused = picture(settings, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "unsupported image format");
}

// The host is there but no tray was created on it. Each step warns and still returns success, so
// update_part goes on to the next.
TEST_F(TrayRefreshTest, WithoutTrayPartialRefreshWarnsInOrderAndSucceeds) {
  Tray::global().set_host(platform::make_tray_model_host());
  logging::testing::AppLog log;
  QN_EXPECT_OK(rt.handle().block_on(Tray::global().update_part()));
  EXPECT_THAT(tray_lines(log), ElementsAre(HasSubstr("WARN [Tray] Failed to update tray menu: tray not found"),
                                           HasSubstr("WARN [Tray] Failed to update tray icon: tray not found"),
                                           HasSubstr("WARN [Tray] Failed to update tray tooltip: tray not found")));
}

TEST_F(TrayRefreshTest, ExitingGuardsChangeNothing) {
  auto host = platform::make_tray_model_host();
  Tray::global().set_host(host);
  QN_ASSERT_OK(rt.handle().block_on(Tray::global().create_tray_from_handle(false, {}, {})));
  auto model = platform::tray_model(*host, kTrayId);
  ASSERT_NE(model, nullptr);
  const std::string menu_before = model->menu_json();
  handle::Handle::global().set_exiting(true);
  // Opened after the creation, whose own log line would otherwise stand before the four expected
  // ones.
  logging::testing::AppLog log;
  QN_EXPECT_OK(rt.handle().block_on(Tray::global().update_menu()));
  QN_EXPECT_OK(rt.handle().block_on(Tray::global().update_icon(std::make_shared<IKestrin>())));
  rt.handle().block_on(Tray::global().update_tooltip());
  QN_EXPECT_OK(rt.handle().block_on(Tray::global().update_part()));
  EXPECT_THAT(tray_lines(log), ElementsAre(HasSubstr("DEBUG [Tray] 应用正在退出，跳过托盘菜单更新"),
                                           HasSubstr("DEBUG [Tray] 应用正在退出，跳过托盘图标更新"),
                                           HasSubstr("DEBUG [Tray] 应用正在退出，跳过托盘提示更新"),
                                           HasSubstr("DEBUG [Tray] 应用正在退出，跳过托盘局部更新")));
  EXPECT_EQ(model->menu_json(), menu_before);
  // Creation sets no tooltip, so an empty one shows that no refresh got through.
  EXPECT_EQ(model->tooltip(), "");
}

TEST_F(TrayRefreshTest, PartialRefreshSetsMenuIconAndTooltip) {
  auto host = platform::make_tray_model_host();
  Tray::global().set_host(host);
  QN_ASSERT_OK(rt.handle().block_on(Tray::global().create_tray_from_handle(true, {}, {})));
  auto model = platform::tray_model(*host, kTrayId);
  EXPECT_TRUE(model->menu_on_left_click());
  QN_ASSERT_OK(rt.handle().block_on(Tray::global().update_part()));
  EXPECT_EQ(model->tooltip(), "Quenor 2.6.0\nSystem Proxy: off\nTUN: off\nProfile: None");
  EXPECT_EQ(model->icon().width, 256u);
  EXPECT_THAT(model->menu_json(), HasSubstr("\"id\":\"tray_exit\",\"text\":\"Exit\""));
  // The partial refresh rebuilds the menu without the proxy groups.
  EXPECT_THAT(model->menu_json(), ::testing::Not(HasSubstr("tray_proxies")));
}

}  // namespace
}  // namespace tray
