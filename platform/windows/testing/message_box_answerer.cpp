#include "platform/windows/testing/message_box_answerer.hpp"

#include <windows.h>

#include <algorithm>
#include <fmt/format.h>

#include "platform/windows/wide.hpp"

namespace platform::windows_testing {
namespace {

constexpr auto kScanStep = std::chrono::milliseconds(20);
// The box's text is the static control every message box gives this id.
constexpr int kTextId = 0xFFFF;

std::string window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return windows_impl::narrow(text);
}

std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  return std::wstring(name, static_cast<std::size_t>(::GetClassNameW(window, name, 64)));
}

std::uint64_t handle_number(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// A box is read once its dialog is shown: before that its controls may not
// hold their texts yet.
bool is_waiting_box(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return process == ::GetCurrentProcessId() && class_name(window) == L"#32770" && ::IsWindowVisible(window);
}

// The buttons and the icon as shown: a box's template may hold controls it
// hides.
void read_controls(HWND box, ShownBox& shown) {
  ::EnumChildWindows(
      box,
      [](HWND control, LPARAM into) -> BOOL {
        ShownBox& shown = *reinterpret_cast<ShownBox*>(into);
        if (!::IsWindowVisible(control)) return TRUE;
        const std::wstring name = class_name(control);
        if (_wcsicmp(name.c_str(), L"Button") == 0) {
          shown.buttons.push_back({::GetDlgCtrlID(control), window_text(control)});
          if ((::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0)
            shown.default_button = ::GetDlgCtrlID(control);
          return TRUE;
        }
        const LONG style = ::GetWindowLongW(control, GWL_STYLE);
        if (_wcsicmp(name.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
          shown.icon = handle_number(reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0)));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<int> answers)
    : answers_(answers.begin(), answers.end()), watcher_([this] { watch(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

Result<std::vector<ShownBox>> MessageBoxAnswerer::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  if (!changed_.wait_for(guard, limit, [&] { return shown_.size() >= count; }))
    return Error(fmt::format("{} of {} message boxes were shown within {} ms", shown_.size(), count, limit.count()));
  return shown_;
}

void MessageBoxAnswerer::watch() {
  std::unique_lock guard(lock_);
  while (!stop_) {
    guard.unlock();
    answer_waiting();
    guard.lock();
    changed_.wait_for(guard, kScanStep, [this] { return stop_; });
  }
}

void MessageBoxAnswerer::answer_waiting() {
  {
    // A handle may be given again once its box is gone.
    std::lock_guard guard(lock_);
    std::erase_if(answered_, [](void* box) { return !::IsWindow(static_cast<HWND>(box)); });
  }
  ::EnumWindows(
      [](HWND window, LPARAM self) -> BOOL {
        if (is_waiting_box(window)) reinterpret_cast<MessageBoxAnswerer*>(self)->answer(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
}

void MessageBoxAnswerer::answer(void* window) {
  HWND box = static_cast<HWND>(window);
  {
    std::lock_guard guard(lock_);
    if (std::find(answered_.begin(), answered_.end(), window) != answered_.end()) return;
  }
  ShownBox shown;
  shown.title = window_text(box);
  if (HWND text = ::GetDlgItem(box, kTextId)) shown.text = window_text(text);
  read_controls(box, shown);
  shown.owner = handle_number(::GetWindow(box, GW_OWNER));
  shown.foreground = ::GetForegroundWindow() == box;
  {
    std::lock_guard guard(lock_);
    shown.pressed = shown.default_button;
    if (!answers_.empty()) {
      shown.pressed = answers_.front();
      answers_.pop_front();
    }
    answered_.push_back(window);
  }
  // Pressed as a click of the button reaches the box's dialog procedure.
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(shown.pressed, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(box, shown.pressed)));
  {
    std::lock_guard guard(lock_);
    shown_.push_back(std::move(shown));
  }
  changed_.notify_all();
}

}  // namespace platform::windows_testing
