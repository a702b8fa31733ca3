#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where the probes send their requests: one host name per endpoint, the
// HTTPS port, and the two fixed client tokens the services expect. The
// defaults are the services' own; tests point every host at local stand-ins.
namespace media_unlock {

struct ServiceHosts {
  std::string bilibili_api = "api.bilibili.com";
  std::string chatgpt_web = "chatgpt.com";
  std::string chatgpt_api = "api.openai.com";
  std::string claude_web = "claude.ai";
  std::string gemini_web = "gemini.google.com";
  std::string muse_web = "muse.ai";
  std::string muse_sign_in = "auth.muse.ai";
  std::string youtube_www = "www.youtube.com";
  std::string bahamut_web = "ani.gamer.com.tw";
  std::string netflix_speed_test = "api.fast.com";
  std::string netflix_web = "www.netflix.com";
  std::string disney_device_api = "disney.api.edge.bamgrid.com";
  std::string disney_short_web = "disneyplus.com";
  std::string disney_www = "www.disneyplus.com";
  std::string prime_video_web = "www.primevideo.com";
  std::string spotify_www = "www.spotify.com";
  std::string tiktok_www = "www.tiktok.com";
  std::uint16_t https_port = 443;

  // Secrets of the services' public web clients: sent, never logged.
  std::string netflix_token = "Lm4PqRt7Ws2XvY9bNc6HdKj3Ze8Fg1Ua";
  std::string disney_client_token = "Wq7TnLr2XbPk9HsMv4JdYc1GfRe.Tz8mKpQ3vNw6HjLs0RbXc5YdFg2UaEi9oPk7SrVt4Mn";

  // "https://host" with the port when it is not 443, then `path`.
  std::string url(const std::string& host, std::string_view path) const;
};

}  // namespace media_unlock
