#include "config/clash/clash.hpp"
#include "logging/log.hpp"
#include "utils/dirs.hpp"

namespace {

constexpr std::string_view kLogModule = "app_lib::config::clash";

// The webview's own origins (custom scheme and local HTTP name) and three
// public web dashboards for the core's controller.
constexpr std::string_view kAllowOrigins[] = {
    "quenor://localhost",          "http://quenor.localhost",      "https://yacd.metacubex.one",
    "https://metacubex.github.io", "https://board.zash.run.place",
};

yaml::Mapping tun_template() {
  yaml::Mapping tun;
  tun.insert("enable", false);
  tun.insert("stack", "mips");
  tun.insert("auto-route", true);
  tun.insert("strict-route", false);
  tun.insert("auto-detect-interface", true);
  tun.insert("dns-hijack", yaml::Sequence{yaml::YamlValue("any:53")});
  return tun;
}

yaml::Mapping cors_template() {
  yaml::Sequence origins;
  for (std::string_view origin : kAllowOrigins) origins.emplace_back(origin);
  yaml::Mapping cors;
  cors.insert("allow-private-network", true);
  cors.insert("allow-origins", std::move(origins));
  return cors;
}

}  // namespace

IClashTemp IClashTemp::default_template() {
  yaml::Mapping m;
  m.insert("mixed-port", kDefaultMixedPort);
  m.insert("socks-port", kDefaultSocksPort);
  m.insert("port", kDefaultPort);
  m.insert("log-level", "info");
  m.insert("allow-lan", false);
  m.insert("ipv6", true);
  m.insert("mode", "rule");
  m.insert("external-controller", kDefaultServer);
  m.insert("external-controller-pipe", external_controller_pipe());
  m.insert("tun", tun_template());
  m.insert("secret", kDefaultSecret);
  m.insert("external-controller-cors", cors_template());
  m.insert("unified-delay", true);
  return IClashTemp{std::move(m)};
}

std::string IClashTemp::external_controller_pipe() {
  Result<std::filesystem::path> pipe = dirs::sidecar_pipe_name();
  if (pipe.ok()) {
    Result<std::string> text = dirs::path_to_str(*pipe);
    if (text.ok()) return std::move(text).value();
  }
  QN_LOG_ERROR(logging::LogCategory::Config, "Failed to get IPC path");
  return std::string(kDefaultServer);
}
