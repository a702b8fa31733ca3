// The build without the browser-test carrier.
#include "app/test_carrier.hpp"

namespace app {

Result<std::unique_ptr<TestCarrier>> start_test_carrier(TestCarrierParts) { return std::unique_ptr<TestCarrier>(); }

}  // namespace app
