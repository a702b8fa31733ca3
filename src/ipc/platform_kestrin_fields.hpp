#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/record.hpp"

namespace ipc {

// Settings keys of other platforms' builds; exists only so the front end's
// declaration of IKestrin carries every key of every platform.
struct PlatformKestrinFields {
  std::optional<std::string> tray_icon;
  std::optional<std::uint16_t> kestrin_redir_port;
  std::optional<bool> kestrin_redir_enabled;
  std::optional<std::uint16_t> kestrin_tproxy_port;
  std::optional<bool> kestrin_tproxy_enabled;
  std::optional<bool> enable_tray_speed;
  static const record::Table<PlatformKestrinFields>& record_table();
};

}  // namespace ipc
