#pragma once

#include <string>
#include <vector>

#include <app_version/app_version.hpp>
#include <boost/json/value.hpp>

#include "error/result.hpp"

namespace app_context {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Base64 of a minisign public-key file; every update package is checked
  // against it before it is installed.
  std::string pubkey;
  std::string windows_install_mode = "passive";
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// The built-in application configuration: fixed when the program is built.
struct AppConfig {
  std::string product_name = "Quenor";
  std::string version{app_version::kVersion};
  std::string identifier = "app.quenor.desktop";
  std::string dev_url = "http://localhost:3000/";
  std::string frontend_dist = "../dist";
  // The configuration declares no window; the main window is made by code.
  std::vector<std::string> windows;
  std::vector<std::string> capabilities{"desktop-capability", "desktop-windows-capability", "migrated"};
  std::vector<std::string> bundle_icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico",    "icons/Assets.car"};
  std::vector<std::string> external_bin{"sidecar/kestrin-mihomo", "sidecar/kestrin-mihomo-alpha"};
  std::vector<std::string> deep_link_schemes{"quenor"};
  UpdaterSettings updater;
};

// The shipped configuration, carrying the release update key.
AppConfig default_app_config();

// The same configuration with another update key (tests, other signers).
AppConfig app_config_with_update_key(std::string pubkey);

PackageInfo package_info(const AppConfig& config);

// The block a plugin reads by its name, or null for a plugin without one.
boost::json::value plugin_settings(const AppConfig& config, std::string_view plugin);

// The whole configuration in its document form.
boost::json::value to_json(const AppConfig& config);

// The version must be a semantic version, the development address a URL and
// the update key a minisign public-key file.
Status validate(const AppConfig& config);

}  // namespace app_context
