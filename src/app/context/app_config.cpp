/*
 * Builds the application configuration from its defaults plus an update key, checks it, and
 * renders it as JSON. Both factory functions end in app_config_with_update_key, which does not
 * judge the key; a caller learns of a bad one only from validate. The plugin blocks come from one
 * helper, so what plugin_settings gives a plugin equals its entry under "plugins" in to_json.
 */
#include "app/context/app_config.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "app/context/update_key.hpp"

namespace app_context {
namespace {

// The public half of the release signing key; its secret half never enters
// the source tree.
constexpr std::string_view kReleaseUpdateKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzY0NEFGQzVENDkyM0VFRgpSV1R2UHBMVXhhOUV4cS9vY1ZUZktsVHVkaSsr"
    "VWRESXZGVXdxYUs2VGhFKzdUdURMSXNGR1JPMQo=";

// An empty vector becomes an empty array rather than null, so list fields keep their type in the
// document.
boost::json::array strings(const std::vector<std::string>& values) {
  boost::json::array out;
  for (const std::string& value : values) out.emplace_back(value);
  return out;
}

boost::json::object updater_block(const UpdaterSettings& updater) {
  return {{"endpoints", strings(updater.endpoints)},
          {"pubkey", updater.pubkey},
          {"windows", boost::json::object{{"installMode", updater.windows_install_mode}}}};
}

boost::json::object plugins_block(const AppConfig& config) {
  // Boost.JSON turns a braced list made up of string-keyed pairs into an object, which is why the
  // single "schemes" pair has double braces.
  return {{"deep-link", boost::json::object{{"desktop", {{"schemes", strings(config.deep_link_schemes)}}}}},
          {"updater", updater_block(config.updater)}};
}

boost::json::object security_block(const AppConfig& config) {
  return {{"csp", nullptr},
          {"devCsp", nullptr},
          {"freezePrototype", false},
          {"disablePolicyRewrite", false},
          {"assetProtocol",
           {{"enable", false},
            {"scope", {{"allow", {"**"}}, {"deny", boost::json::array{}}, {"requireLiteralLeadingDot", false}}}}},
          {"ipcPattern", "direct"},
          {"capabilities", strings(config.capabilities)},
          {"headers", nullptr}};
}

// Accepts exactly three dot-separated runs of digits. For "2.4.10" the two dots raise parts to 2
// and the last run leaves digits at 2, so it passes. "1..2" fails at its second dot, "1.2." ends
// with digits at 0, and "1.2.3-beta" fails at the hyphen.
bool is_semantic_version(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 2 && digits > 0;
}

}  // namespace

AppConfig default_app_config() { return app_config_with_update_key(std::string(kReleaseUpdateKey)); }

// Everything except the key keeps the default member values of AppConfig.
AppConfig app_config_with_update_key(std::string pubkey) {
  AppConfig config;
  config.updater.pubkey = std::move(pubkey);
  return config;
}

// Only the name and version follow the configuration; the other three fields are fixed.
PackageInfo package_info(const AppConfig& config) {
  return {config.product_name, config.version, "quenor developers", "Quenor", "tarnwell"};
}

boost::json::value plugin_settings(const AppConfig& config, std::string_view plugin) {
  boost::json::object plugins = plugins_block(config);
  const boost::json::value* block = plugins.if_contains(plugin);
  // The block is copied out because plugins is local to this call.
  return block ? *block : boost::json::value(nullptr);
}

boost::json::value to_json(const AppConfig& config) {
  return {{"productName", config.product_name},
          {"version", config.version},
          {"identifier", config.identifier},
          {"mainBinaryName", nullptr},
          {"build",
           {{"devUrl", config.dev_url}, {"frontendDist", config.frontend_dist}, {"stripUngrantedCommands", false}}},
          {"app",
           {{"windows", strings(config.windows)},
            {"trayIcon", nullptr},
            {"globalApiObject", false},
            {"security", security_block(config)}}},
          {"bundle",
           {{"active", true},
            {"targets", "all"},
            {"updateArtifacts", false},
            {"icon", strings(config.bundle_icons)},
            {"externalBinaries", strings(config.external_bin)}}},
          {"plugins", plugins_block(config)}};
}

// Checks run in a fixed order and the first failure is the one reported. A key that does not
// decode passes on the decoder's own error.
Status validate(const AppConfig& config) {
  if (!is_semantic_version(config.version)) return Error("the version is not a semantic version: " + config.version);
  if (!boost::urls::parse_absolute_uri(config.dev_url))
    return Error("the development address is not a URL: " + config.dev_url);
  if (auto key = decode_update_key(config.updater.pubkey); !key) return std::move(key).error();
  return {};
}

}  // namespace app_context
