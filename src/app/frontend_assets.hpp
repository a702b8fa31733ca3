#pragma once

#include "app/context/embedded_assets.hpp"

// The built front end (frontend/dist), packed at build time.
namespace embedded {

const app_context::EmbeddedAssets& frontend_assets();

}  // namespace embedded
