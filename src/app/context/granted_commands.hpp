#pragma once

#include "app/context/command_authority.hpp"
#include "app/context/permission_manifest.hpp"

namespace app_context {

// The merged grants of the program's capabilities, bound to the window
// "main"; the core-control plugin's come from its manifest's default set.
CommandAuthority granted_command_authority(const ManifestMap& manifests);

}  // namespace app_context
