#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app_context {

// One named permission of a plugin: the commands it allows or denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// What a plugin declares for the access control, keyed by identifier.
struct PermissionManifest {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

// Plugin name to manifest, ascending by name.
using ManifestMap = std::map<std::string, PermissionManifest>;

// "allow-" / "deny-" and the command name with each "_" written as "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// The core-control plugin's manifest: one allow and one deny permission per
// command, and a default set allowing every command in command-list order.
PermissionManifest mihomo_manifest();

// The manifests the program declares for its own plugins, under "mihomo".
ManifestMap own_plugin_manifests();

}  // namespace app_context
