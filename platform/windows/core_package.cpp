#include "platform/core_package.hpp"

namespace platform {

CoreAsset core_asset() { return {"mihomo-windows-amd64-v2", "zip"}; }

}  // namespace platform
