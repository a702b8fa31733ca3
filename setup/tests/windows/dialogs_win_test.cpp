// The setup's boxes and status popup as the Windows desktop shows them: each
// box is read and answered by a user's stand-in on a thread of its own, the
// popup found among the process's windows.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/testing/message_box_answerer.hpp"
#include "platform/windows/wide.hpp"
#include "setup/dialogs.hpp"

namespace {
using platform::windows_testing::MessageBoxAnswerer;
using platform::windows_testing::ShownBox;
using platform::windows_testing::ShownButton;
using std::chrono::milliseconds;

constexpr milliseconds kShowLimit(60'000);

std::uint64_t handle_number(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

const std::vector<ShownButton> kYesNo{{IDYES, "&Yes"}, {IDNO, "&No"}};
const std::vector<ShownButton> kOk{{IDOK, "OK"}};

// A top-level window of the test's thread to own a box.
class OwnerWindow {
 public:
  OwnerWindow()
      : window_(::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnerWindow() { ::DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Whether this process has a top-level popup of the given text.
bool popup_shown(const std::string& text) {
  struct Search {
    std::wstring text;
    bool found = false;
  } search{platform::windows_impl::wide(text)};
  ::EnumWindows(
      [](HWND window, LPARAM into) -> BOOL {
        Search& search = *reinterpret_cast<Search*>(into);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
        std::wstring shown(search.text.size() + 2, L'\0');
        shown.resize(static_cast<std::size_t>(::GetWindowTextW(window, shown.data(), static_cast<int>(shown.size()))));
        if (shown == search.text) search.found = true;
        return !search.found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits up to `limit` for `shown` to become `expected`.
bool becomes(bool expected, const std::string& text, milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (popup_shown(text) != expected) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::Sleep(10);
  }
  return true;
}

TEST(DialogsTest, InformationBoxesShowTheAppIconAndComeToTheFront) {
  OwnerWindow owner;
  ASSERT_NE(owner.get(), nullptr);
  MessageBoxAnswerer boxes({IDYES});
  EXPECT_EQ(setup::ownedDialog(0, "consent", setup::kConsentStyle), IDYES);
  EXPECT_EQ(setup::ownedDialog(handle_number(owner.get()), "done", setup::kInformationStyle), IDOK);
  EXPECT_EQ(setup::ownedDialog(0, "late", setup::kWarningStyle), IDOK);
  EXPECT_EQ(setup::ownedDialog(0, "failed", setup::kErrorStyle), IDOK);
  auto shown = boxes.wait_for(4, kShowLimit);
  QN_ASSERT_OK(shown);
  ASSERT_EQ(shown->size(), 4u);
  const std::vector<std::string> texts{"consent", "done", "late", "failed"};
  for (std::size_t i = 0; i < 4; ++i) {
    const ShownBox& box = (*shown)[i];
    EXPECT_EQ(box.title, "Quenor  ·  Windows x64 安装程序") << i;
    EXPECT_EQ(box.text, texts[i]) << i;
    EXPECT_TRUE(box.foreground) << i;
  }
  const std::uint64_t app_icon = handle_number(::LoadIconW(::GetModuleHandleW(nullptr), L"APP"));
  ASSERT_NE(app_icon, 0u);
  EXPECT_EQ((*shown)[0].icon, app_icon);
  EXPECT_EQ((*shown)[1].icon, app_icon);
  EXPECT_EQ((*shown)[0].buttons, kYesNo);
  EXPECT_EQ((*shown)[0].default_button, IDNO);
  EXPECT_EQ((*shown)[0].owner, 0u);
  EXPECT_EQ((*shown)[1].buttons, kOk);
  EXPECT_EQ((*shown)[1].owner, handle_number(owner.get()));
  EXPECT_EQ((*shown)[2].icon, handle_number(::LoadIconW(nullptr, IDI_WARNING)));
  EXPECT_EQ((*shown)[2].buttons, kOk);
  EXPECT_EQ((*shown)[3].icon, handle_number(::LoadIconW(nullptr, IDI_ERROR)));
  EXPECT_EQ((*shown)[3].buttons, kOk);
}

TEST(DialogsTest, TheConsentBoxDefaultsToNo) {
  MessageBoxAnswerer boxes;
  EXPECT_EQ(setup::ownedDialog(0, "consent", setup::kConsentStyle), IDNO);
  auto shown = boxes.wait_for(1, kShowLimit);
  QN_ASSERT_OK(shown);
  EXPECT_EQ(shown->at(0).default_button, IDNO);
  EXPECT_EQ(shown->at(0).buttons, kYesNo);
}

TEST(DialogsTest, ALongStepShowsThePopupAndASecondStopReturns) {
  const std::string text = "正在获取免费节点，请稍候…";
  setup::StopStatus stop = setup::status(text);
  EXPECT_TRUE(becomes(true, text, kShowLimit));
  stop();
  EXPECT_FALSE(popup_shown(text));
  stop();
}

}  // namespace
