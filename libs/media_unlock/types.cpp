/*
 * Names the services and builds the records that carry a check's result. display_name is the
 * single source for lookups by name and for the pending list, so changing a string there changes
 * what find_service_by_name accepts. Records built with a result are stamped through
 * check_time_now, while pending ones carry neither region nor time.
 */
#include "media_unlock/types.hpp"

#include "media_unlock/utils.hpp"

namespace media_unlock {

std::string_view display_name(ServiceKind kind) {
  switch (kind) {
    case ServiceKind::BilibiliMainland:
      return "哔哩哔哩大陆";
    case ServiceKind::BilibiliHkMoTw:
      return "哔哩哔哩港澳台";
    case ServiceKind::ChatGptWeb:
      return "ChatGPT Web";
    case ServiceKind::Claude:
      return "Claude";
    case ServiceKind::Gemini:
      return "Gemini";
    case ServiceKind::MuseAi:
      return "Muse AI";
    case ServiceKind::YoutubePremium:
      return "YouTube Premium";
    case ServiceKind::BahamutAnime:
      return "Bahamut Anime";
    case ServiceKind::Netflix:
      return "Netflix";
    case ServiceKind::DisneyPlus:
      return "Disney+";
    case ServiceKind::PrimeVideo:
      return "Prime Video";
    case ServiceKind::Spotify:
      return "Spotify";
    case ServiceKind::TikTok:
      return "TikTok";
  }
  // Reached only by a value outside the listed enumerators. With no default label, compilers can
  // warn when a new kind lacks a case.
  return "";
}

UnlockItem UnlockItem::make(std::string_view name, std::string_view status, std::optional<std::string> region) {
  return UnlockItem{std::string(name), std::string(status), std::move(region), check_time_now()};
}

// Takes the status as an owned string and moves it in, which suits text put together at run time.
UnlockItem UnlockItem::with_status_text(std::string_view name, std::string status, std::optional<std::string> region) {
  return UnlockItem{std::string(name), std::move(status), std::move(region), check_time_now()};
}

UnlockItem UnlockItem::with_region_code(std::string_view name, std::string_view status, std::string_view code) {
  return make(name, status, format_region(code));
}

UnlockItem UnlockItem::pending(std::string_view name) {
  return UnlockItem{std::string(name), "Pending", std::nullopt, std::nullopt};
}

const record::Table<UnlockItem>& UnlockItem::record_table() {
  // Built once, on the first call, and shared afterwards, so the returned reference stays valid.
  static const record::Table<UnlockItem> table{
      {.name = "UnlockItem", .module_path = "tarnwell_media_unlock::types", .array_form = false},
      {record::field<&UnlockItem::name>("name"), record::field<&UnlockItem::status>("status"),
       record::field<&UnlockItem::region>("region"), record::field<&UnlockItem::check_time>("check_time")}};
  return table;
}

std::vector<UnlockItem> default_unlock_items() {
  std::vector<UnlockItem> items;
  items.reserve(kServiceKinds.size());
  for (ServiceKind kind : kServiceKinds) items.push_back(UnlockItem::pending(display_name(kind)));
  return items;
}

// The flag lookup ignores letter case but the code is appended unchanged: "us" gives the US flag
// followed by "us". A code without a flag comes back alone.
std::string format_region(std::string_view code) { return country_flag(code).value_or("") + std::string(code); }

std::optional<ServiceKind> find_service_by_name(std::string_view name) {
  for (ServiceKind kind : kServiceKinds) {
    if (display_name(kind) == name) return kind;
  }
  return std::nullopt;
}

}  // namespace media_unlock
