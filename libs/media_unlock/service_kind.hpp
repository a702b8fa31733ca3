#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The thirteen probed services in table order: the order of the item list,
// of name lookup and of task start in a check-all run.
namespace media_unlock {

enum class ServiceKind : std::uint8_t {
  BilibiliMainland,
  BilibiliHkMoTw,
  ChatGptWeb,
  Claude,
  Gemini,
  MuseAi,
  YoutubePremium,
  BahamutAnime,
  Netflix,
  DisneyPlus,
  PrimeVideo,
  Spotify,
  TikTok,
};

inline constexpr std::array<ServiceKind, 13> kServiceKinds = {
    ServiceKind::BilibiliMainland, ServiceKind::BilibiliHkMoTw, ServiceKind::ChatGptWeb,     ServiceKind::Claude,
    ServiceKind::Gemini,           ServiceKind::MuseAi,         ServiceKind::YoutubePremium, ServiceKind::BahamutAnime,
    ServiceKind::Netflix,          ServiceKind::DisneyPlus,     ServiceKind::PrimeVideo,     ServiceKind::Spotify,
    ServiceKind::TikTok,
};

// The service's identity towards the front end.
std::string_view display_name(ServiceKind kind);

}  // namespace media_unlock
