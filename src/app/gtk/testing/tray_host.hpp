#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

// The stand-in tray host (standins/tray_host) as a process on the session
// bus the test runs under, for its lifetime: it shows the items programs
// register and answers what a person would see of them.
//   TrayHost host;
//   auto menu = host.menu();                      // {"revision", "items"}
//   host.click(*TrayHost::find(menu, {"More", "Exit"}));
namespace app_testing {

class TrayHost {
 public:
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The host owns the watcher name.
  bool ready() const { return ready_; }

  // The first item's properties; {"error"} while none is registered.
  boost::json::object item();
  // The first item's menu as the host shows it.
  boost::json::object menu();
  // Clicks the menu entry with the host's id.
  boost::json::object click(std::int64_t id);

  // The host's id of the entry reached through the texts of `path`, one per
  // submenu level.
  static std::optional<std::int64_t> find(const boost::json::object& menu, const std::vector<std::string>& path);
  // The entry itself.
  static const boost::json::object* entry(const boost::json::object& menu, const std::vector<std::string>& path);

 private:
  boost::json::object ask(const std::string& command);

  pid_t pid_ = 0;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string buffer_;
  bool ready_ = false;
};

}  // namespace app_testing
