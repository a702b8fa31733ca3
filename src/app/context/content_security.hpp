#pragma once

#include <span>
#include <string>

#include "app/context/embedded_assets.hpp"

namespace app_context {

// The policy of every HTML document served: only the program's own scripts
// (by origin and by hash) run, because the pages show names and icons that
// subscriptions supply. Styles, fonts and images may also come over https
// for the settings' style injection; connect_sources are the app origin and
// the core's controller.
std::string content_security_policy(const EmbeddedAssets& assets, std::span<const std::string> connect_sources);

}  // namespace app_context
