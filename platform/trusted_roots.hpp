#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The certificate store of the platform's verifier when it is not the
// system's own: a PEM file "certificates/roots.pem" under the platform root,
// where tests put their own authority. None: the system store.
std::optional<std::filesystem::path> trusted_roots_file();

// Whether the TLS library reads the system store only when told to: OpenSSL
// on Windows has no store of its own and imports the system's Root store
// on request (curl's CURLSSLOPT_NATIVE_CA); elsewhere its default paths are
// the system's.
#ifdef _WIN32
inline constexpr bool kImportSystemStore = true;
#else
inline constexpr bool kImportSystemStore = false;
#endif

}  // namespace platform
