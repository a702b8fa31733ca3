#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/bridge/page_bridge.hpp"
#include "app/context/app_context.hpp"
#include "error/result.hpp"

// The page protocol over a loopback WebSocket, for browser tests: a test
// build's client started with QUENOR_TEST_CARRIER=1 serves its front end on
// 127.0.0.1 and writes {"port":P,"token":"T"} to <app home>/test-carrier.json
// (0600). A browser enters at /__quenor/enter?token=T&to=/ and gets the
// session cookie; every other request needs it, and the WebSocket
// /__quenor/ws the page origin as well. The carrier's window "main" is a
// model that GET and POST /__quenor/window read and set; POST /__quenor/drop
// {"paths": [...]} drops files on it.
namespace app {

class TestCarrier {
 public:
  virtual ~TestCarrier() = default;
};

struct TestCarrierParts {
  std::shared_ptr<const app_context::AppContext> context;
  std::shared_ptr<bridge::PageBridge> bridge;
  // The theme header and script of the current settings.
  std::function<std::string()> theme_script;
};

// Null when the build has no carrier or the environment does not ask for it.
Result<std::unique_ptr<TestCarrier>> start_test_carrier(TestCarrierParts parts);

}  // namespace app
