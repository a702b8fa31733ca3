#include <windows.h>

#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/global_shortcut.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

// The shell reports a hot key's press only: the key is looked at this often
// until it is up, which is its release.
constexpr UINT kReleasePollMs = 30;
constexpr UINT_PTR kReleaseTimer = 0x5154;

class HotKeys final : public GlobalShortcuts, public std::enable_shared_from_this<HotKeys> {
 public:
  ~HotKeys() override {
    ui::invoke([this] {
      for (auto& [shortcut, entry] : registered_) ::UnregisterHotKey(ui::message_window(), entry.id);
      registered_.clear();
      ui::set_message_handler(WM_HOTKEY, nullptr);
      ui::set_message_handler(WM_TIMER, nullptr);
    });
  }

  void listen() {
    std::weak_ptr<HotKeys> self = weak_from_this();
    ui::invoke([self] {
      ui::set_message_handler(WM_HOTKEY, [self](UINT, WPARAM wparam, LPARAM, LRESULT& result) {
        auto keys = self.lock();
        if (!keys) return false;
        keys->pressed(static_cast<int>(wparam));
        result = 0;
        return true;
      });
      ui::set_message_handler(WM_TIMER, [self](UINT, WPARAM wparam, LPARAM, LRESULT& result) {
        auto keys = self.lock();
        if (!keys || wparam != kReleaseTimer) return false;
        keys->watch_release();
        result = 0;
        return true;
      });
    });
  }

  Result<Shortcut> parse(std::string_view accelerator) const override { return parse_accelerator(accelerator); }

  bool is_registered(const Shortcut& shortcut) const override {
    std::lock_guard guard(lock_);
    return registered_.contains(shortcut);
  }

  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    std::optional<Status> answer;
    bool ran = ui::invoke([&] {
      std::lock_guard guard(lock_);
      if (registered_.contains(shortcut)) {
        answer = Error(fmt::format("{} is registered already", shortcut_text(shortcut)));
        return;
      }
      int id = next_id_++;
      if (!::RegisterHotKey(ui::message_window(), id, shortcut.modifiers | MOD_NOREPEAT, shortcut.key)) {
        answer = windows_impl::last_error(fmt::format("{} is held by another program", shortcut_text(shortcut)));
        return;
      }
      registered_[shortcut] = Entry{id, std::move(handler)};
      answer = Status{};
    });
    if (!ran) return Error("the window loop has ended");
    return std::move(*answer);
  }

  Status unregister(const Shortcut& shortcut) override {
    std::optional<Status> answer;
    bool ran = ui::invoke([&] {
      std::lock_guard guard(lock_);
      auto found = registered_.find(shortcut);
      if (found == registered_.end()) {
        answer = Error(fmt::format("{} is not registered", shortcut_text(shortcut)));
        return;
      }
      ::UnregisterHotKey(ui::message_window(), found->second.id);
      registered_.erase(found);
      answer = Status{};
    });
    if (!ran) return Error("the window loop has ended");
    return std::move(*answer);
  }

  Status unregister_all() override {
    bool ran = ui::invoke([&] {
      std::lock_guard guard(lock_);
      for (auto& [shortcut, entry] : registered_) ::UnregisterHotKey(ui::message_window(), entry.id);
      registered_.clear();
    });
    if (!ran) return Error("the window loop has ended");
    return Status{};
  }

 private:
  struct Entry {
    int id = 0;
    ShortcutHandler handler;
  };

  // On the loop thread.
  void pressed(int id) {
    std::optional<std::pair<Shortcut, ShortcutHandler>> hit;
    {
      std::lock_guard guard(lock_);
      for (auto& [shortcut, entry] : registered_) {
        if (entry.id == id) hit.emplace(shortcut, entry.handler);
      }
    }
    if (!hit) return;
    if (held_) release_held();
    held_ = hit->first;
    hit->second(hit->first, KeyState::Pressed);
    ::SetTimer(ui::message_window(), kReleaseTimer, kReleasePollMs, nullptr);
  }

  void watch_release() {
    if (!held_ || (::GetAsyncKeyState(static_cast<int>(held_->key)) & 0x8000) != 0) return;
    release_held();
  }

  void release_held() {
    ::KillTimer(ui::message_window(), kReleaseTimer);
    Shortcut shortcut = *held_;
    held_.reset();
    ShortcutHandler handler;
    {
      std::lock_guard guard(lock_);
      auto found = registered_.find(shortcut);
      if (found != registered_.end()) handler = found->second.handler;
    }
    if (handler) handler(shortcut, KeyState::Released);
  }

  mutable std::mutex lock_;
  std::map<Shortcut, Entry> registered_;
  int next_id_ = 1;
  std::optional<Shortcut> held_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_hot_keys() {
  auto keys = std::make_shared<HotKeys>();
  keys->listen();
  return keys;
}

}  // namespace platform
