#pragma once

#include "app/context/embedded_assets.hpp"

// The front end the program shows, packed at build time.
namespace embedded {

const app_context::EmbeddedAssets& program_assets();

}  // namespace embedded
