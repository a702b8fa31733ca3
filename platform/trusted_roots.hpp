#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The certificate store of the platform's verifier when it is not the
// system's own: a PEM file "certificates/roots.pem" under the platform root,
// where tests put their own authority. None: the system store.
std::optional<std::filesystem::path> trusted_roots_file();

}  // namespace platform
