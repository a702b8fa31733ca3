#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/app_config.hpp"
#include "app/context/command_authority.hpp"
#include "app/context/embedded_assets.hpp"
#include "app/context/permission_manifest.hpp"
#include "error/result.hpp"

namespace app_context {

// Everything the shell is started with; read-only once built.
struct AppContext {
  AppConfig config;
  PackageInfo package;
  ManifestMap manifests;
  CommandAuthority authority;
  const EmbeddedAssets* assets;
};

Result<AppContext> build(AppConfig config, const EmbeddedAssets& assets);

inline constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;

// Builds the context on a thread of its own with a stack of stack_bytes and
// waits for it. When the thread cannot be made the process ends with code
// 101 and "unable to create thread with 8MiB stack"; a panic while building
// ends it with code 101 too.
Result<AppContext> build_on_own_thread(AppConfig config, const EmbeddedAssets& assets,
                                       std::size_t stack_bytes = kContextStackBytes);

// The answer of the app plugin's "name", "version" and "identifier".
std::optional<std::string> app_information(const AppContext& context, std::string_view command);

}  // namespace app_context
