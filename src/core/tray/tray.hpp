#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/kestrin/kestrin.hpp"
#include "config/profiles/profile_records.hpp"
#include "core/tray/menu.hpp"
#include "error/result.hpp"
#include "platform/tray.hpp"
#include "runtime/task.hpp"

// The process-wide tray "quenor-tray": created once at start-up, then kept in
// step with the state by the refreshes below. Every refresh looks the tray up
// afresh; a missing tray is warned about and is no failure.
//
//   tray::Tray::global().set_host(host);
//   co_await tray::Tray::global().update_part();
namespace tray {

class Tray {
 public:
  static Tray& global();

  void set_host(std::shared_ptr<platform::TrayHost> host);
  std::shared_ptr<platform::TrayHost> host() const;
  // Whether the client is in lightweight mode, as the menu shows it.
  void set_lightweight_probe(std::function<bool()> probe);

  // The start-up step: creates the tray with the picture of update_icon's
  // rule; the handlers get the icon events and menu ids on the main thread.
  runtime::Task<Status> create_tray_from_handle(bool left_click_menu,
                                                std::function<void(const platform::TrayIconEvent&)> on_icon_event,
                                                std::function<void(std::string_view)> on_menu_event);

  runtime::Task<Status> update_icon(std::shared_ptr<const IKestrin> settings);
  runtime::Task<void> update_tooltip();
  runtime::Task<Status> update_menu();
  runtime::Task<Status> rebuild_menu(bool include_proxy_groups);
  runtime::Task<Status> update_part();
  runtime::Task<void> update_menu_and_icon();
  Status set_menu_on_left_click(bool on);

  // The group and node that the shown menu's node item `id` selects.
  std::optional<std::pair<std::string, std::string>> node_of(std::string_view id) const;

  // For every run-state change: a core that stays down for the settle time
  // turns the icon grey and puts the core restart first in the menu; one
  // that runs again turns them back at once.
  void watch_core_state();
  // Whether the tray shows that no core runs.
  bool shows_no_core() const { return no_core_.load(); }

 private:
  std::shared_ptr<platform::Tray> find_tray() const;

  mutable std::mutex lock_;  // guards host_, lightweight_ and nodes_
  std::shared_ptr<platform::TrayHost> host_;
  std::function<bool()> lightweight_;
  NodeRecord nodes_;
  std::atomic<bool> no_core_{false};
  std::atomic<std::uint64_t> core_watch_{0};  // moves on every run-state change
};

// The four lines of the hover text.
std::string tooltip_text(const IKestrin& settings, const IProfiles& profiles, bool tun_capable);

// The picture of the state the settings name: a custom file when its flag
// is on and a file is found and read, else the built-in one.
runtime::Task<Result<platform::RgbaImage>> tray_picture(const IKestrin& settings, bool tun_capable);

// The picture greyed and faded: the tray's sign that no core runs.
platform::RgbaImage no_core_picture(platform::RgbaImage picture);

// The group order of the runtime configuration's "proxy-groups".
std::optional<GroupOrder> group_order_of(const std::optional<yaml::Mapping>& runtime_config);

}  // namespace tray
