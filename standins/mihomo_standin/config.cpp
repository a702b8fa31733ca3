/*
 * Reads a config file and turns its YAML text into a CoreConfig, one section after another,
 * stopping at the first error. Later sections are checked against earlier ones: groups against
 * proxies and proxy providers, rules against the names of both proxies and groups and against rule
 * providers, so the parse order has to stay.
 */
#include "mihomo_standin/config.hpp"

#include <fstream>
#include <sstream>
#include <unordered_set>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo_standin/config_proxies.hpp"
#include "mihomo_standin/config_sections.hpp"
#include "mihomo_standin/yaml_document.hpp"

namespace standin {
namespace fs = std::filesystem;
using yaml::YamlValue;

boost::json::object default_tun() {
  return {{"enable", false},     {"device", ""},
          {"stack", "gVisor"},   {"dns-hijack", boost::json::array{"0.0.0.0:53"}},
          {"auto-route", true},  {"auto-detect-interface", true},
          {"file-descriptor", 0}};
}

Result<std::string> read_config_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Any failure to open gives this text, not just a missing file.
  if (!in) return Error(fmt::format("open {}: no such file or directory", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) return Error(fmt::format("configuration file {} is empty", path.string()));
  return text.str();
}

Result<CoreConfig> parse_config(std::string_view text, const fs::path& home) {
  QN_TRY(YamlValue root, read_document(text));
  // A document with no content parses as null; an empty mapping in its place lets every section
  // take its defaults.
  if (root.is_null()) root = yaml::Mapping();
  if (!root.is_mapping()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into config.RawConfig");
  CoreConfig config;
  QN_TRY(config.settings, parse_settings(root));
  QN_TRY(config.proxies, parse_proxy_list(root.get("proxies")));
  QN_TRY(config.proxy_providers, parse_proxy_providers(root, home));
  QN_TRY(config.groups, parse_groups(root, config.proxies, config.proxy_providers));
  QN_TRY(config.rule_providers, parse_rule_providers(root, home));
  // GLOBAL is a valid rule target here, but parse_groups does not count it among the built-in
  // members a group may list.
  std::unordered_set<std::string> targets = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"};
  for (const auto& p : config.proxies) targets.insert(p.name);
  for (const auto& g : config.groups) targets.insert(g.name);
  QN_TRY(config.rules, parse_rules(root, targets, config.rule_providers));
  return config;
}

}  // namespace standin
