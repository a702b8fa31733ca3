#include "setup/build_values.hpp"

// Written by the build: the digests of the package and of the client and
// core it installs, and the slot of this program's subscription.txt.
extern const char kQuenorPackageDigest[];
extern const char kQuenorClientDigest[];
extern const char kQuenorCoreDigest[];
extern const char kQuenorSubscriptionSlot[4096];

namespace setup {

const BuildValues& build_values() {
  using std::chrono::milliseconds;
  static const BuildValues values{
      std::span<const char>(kQuenorSubscriptionSlot, 4096),
      kQuenorPackageDigest,
      kQuenorClientDigest,
      kQuenorCoreDigest,
#ifdef QUENOR_SETUP_TEST_WAITS
      milliseconds(8'000),
      milliseconds(100),
      milliseconds(300),
      milliseconds(10'000),
      milliseconds(1'000),
#else
      milliseconds(240'000),
      milliseconds(500),
      milliseconds(300),
      milliseconds(180'000),
      milliseconds(15'000),
#endif
  };
  return values;
}

}  // namespace setup
