/*
 * Builds the mihomo plugin's permission manifest from its command list, so a command added to that
 * list gets its allow and deny permissions with no edit here.
 */
#include "app/context/permission_manifest.hpp"

#include <algorithm>

#include "mihomo-control/client/commands.hpp"

namespace app_context {
namespace {

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

std::string allow_identifier(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + kebab(command); }

PermissionManifest mihomo_manifest() {
  PermissionManifest manifest;
  manifest.default_set.identifier = "default";
  for (std::string_view command : mihomo::command_names()) {
    std::string allow = allow_identifier(command);
    std::string deny = deny_identifier(command);
    // For get_version the default set lists "allow-get-version"; "deny-get-version" is declared
    // below but stays out of the set, so it has to be named explicitly.
    manifest.default_set.permissions.push_back(allow);
    manifest.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}});
    manifest.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}});
  }
  return manifest;
}

ManifestMap own_plugin_manifests() { return {{"mihomo", mihomo_manifest()}}; }

}  // namespace app_context
