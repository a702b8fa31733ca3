#pragma once

#include "app/context/embedded_assets.hpp"

// The test fixture folder tests/fixture_dist, packed at build time.
namespace embedded {

const app_context::EmbeddedAssets& fixture_assets();

}  // namespace embedded
