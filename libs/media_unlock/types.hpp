#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_unlock/service_kind.hpp"
#include "record/record.hpp"

// The result record of one check and the operations that belong with it.
//
//   UnlockItem item = UnlockItem::with_region_code("Gemini", "Yes", "USA");
//   json::to_text(item);  // {"name":"Gemini","status":"Yes","region":"🇺🇸USA","check_time":"..."}
namespace media_unlock {

struct UnlockItem {
  std::string name;
  std::string status;
  std::optional<std::string> region;
  std::optional<std::string> check_time;

  // The result constructors stamp the current local time.
  static UnlockItem make(std::string_view name, std::string_view status, std::optional<std::string> region);
  static UnlockItem with_status_text(std::string_view name, std::string status, std::optional<std::string> region);
  static UnlockItem with_region_code(std::string_view name, std::string_view status, std::string_view code);
  // Not checked yet: no region, no check time.
  static UnlockItem pending(std::string_view name);

  bool operator==(const UnlockItem&) const = default;
  static const record::Table<UnlockItem>& record_table();
};

// One pending record per service, in table order.
std::vector<UnlockItem> default_unlock_items();

// The code's flag characters, when it has a flag, followed by the code as it
// stands.
std::string format_region(std::string_view code);

// The kind whose display name equals `name` byte for byte.
std::optional<ServiceKind> find_service_by_name(std::string_view name);

}  // namespace media_unlock
