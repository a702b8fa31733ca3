/*
 * Gives the setup a read-only view of the package bytes linked into the program.
 */
#include "setup/build_values.hpp"
#include "setup/preset/embedded.hpp"

QUENOR_EMBEDDED(quenor_setup_package);

namespace setup {

std::span<const std::uint8_t> installer_package() { return QUENOR_EMBEDDED_BYTES(quenor_setup_package); }

}  // namespace setup
