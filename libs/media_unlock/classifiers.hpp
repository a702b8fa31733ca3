#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Page classifiers of the services judged by the page they return: pure
// functions of the status code and the page text (Spotify: the final
// address too). Status words are "Yes", "No" and "Failed"; regions are
// finished region texts.
namespace media_unlock {

namespace youtube {
std::string_view youtube_status(std::uint16_t status, std::string_view page);
// Upper-case country code.
std::optional<std::string> youtube_country(std::string_view page);
}  // namespace youtube

namespace spotify {
std::string_view spotify_status(std::uint16_t status, std::string_view page);
std::optional<std::string> spotify_region_from_url(std::string_view url);
std::optional<std::string> spotify_region_from_page(std::string_view page);
}  // namespace spotify

namespace tiktok {
std::string_view tiktok_status(std::uint16_t status, std::string_view page);
std::optional<std::string> tiktok_region(std::string_view page);
}  // namespace tiktok

}  // namespace media_unlock
