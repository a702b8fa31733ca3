#include "setup/dialogs.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "setup/preset/embedded.hpp"

QUENOR_EMBEDDED(quenor_setup_icon_48);

namespace setup {
namespace {

constexpr auto kPopupDelay = std::chrono::milliseconds(450);
constexpr auto kPumpStep = std::chrono::milliseconds(35);
constexpr int kPopupWidth = 420;
constexpr int kPopupHeight = 92;

// The stop signal and the done signal shared by the sequence and a popup's
// thread.
struct Signals {
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;
  bool done = false;

  // True when the stop came within `wait`.
  bool stop_within(std::chrono::milliseconds wait) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, wait, [this] { return stop; });
  }
};

void show_popup(const std::string& text, Signals& signals) {
  if (signals.stop_within(kPopupDelay)) return;
  auto screen = platform::primary_screen_size();
  if (!screen || screen->width < kPopupWidth || screen->height < kPopupHeight) return;
  auto popup = platform::PopupWindow::create(text, (screen->width - kPopupWidth) / 2,
                                             (screen->height - kPopupHeight) / 2, kPopupWidth, kPopupHeight);
  if (!popup.ok()) return;
  while (!signals.stop_within(kPumpStep)) (*popup)->pump_messages();
}

}  // namespace

int ownedDialog(platform::WindowId owner, const std::string& text, std::uint32_t style) {
  platform::MessageBoxParams params;
  params.owner = owner;
  params.text = text;
  params.caption = std::string(kCaption);
  if ((style & platform::kMbIconInformation) != 0) {
    params.style = (style & ~platform::kMbIconInformation) | platform::kMbUserIcon | platform::kMbSetForeground;
    params.icon_name = "APP";
    params.icon_png = QUENOR_EMBEDDED_BYTES(quenor_setup_icon_48);
    if (int pressed = platform::message_box(params); pressed != 0) return pressed;
    params.icon_name.clear();
    params.icon_png = {};
  }
  params.style = style | platform::kMbSetForeground;
  return platform::message_box(params);
}

StopStatus status(std::string text) {
  auto signals = std::make_shared<Signals>();
  std::thread popup([text = std::move(text), signals] {
    show_popup(text, *signals);
    std::lock_guard guard(signals->lock);
    signals->done = true;
    signals->changed.notify_all();
  });
  popup.detach();
  auto once = std::make_shared<std::once_flag>();
  return [signals, once] {
    std::call_once(*once, [&] {
      std::unique_lock guard(signals->lock);
      signals->stop = true;
      signals->changed.notify_all();
      signals->changed.wait(guard, [&] { return signals->done; });
    });
  };
}

}  // namespace setup
