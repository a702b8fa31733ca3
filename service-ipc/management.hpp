#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// Installing the service and its approved cores through the service's own
// installer. The client runs the installer in its preparation mode
// (run_installer); the preparation (install_service_and_cores, inside the
// installer) stages the files privately, elevates the staged installer and
// verifies the result through the installation query.
namespace tarnwell_service_ipc::management {

inline constexpr std::string_view kFailureMarker = "TARNWELL_INSTALLATION_FAILURE_V1=";
inline constexpr std::string_view kDefaultPrompt = "Install Tarnwell service and approved cores";

struct RequestedCore {
  std::string name;  // the protocol's name, "kestrin-mihomo.exe"
  std::filesystem::path path;
};

// Runs the installer and waits. A failure carries an
// InstallationVerificationError payload when the installer printed its
// failure line, else both outputs in the text.
Status run_installer(const std::filesystem::path& installer, const std::vector<RequestedCore>& cores, bool core_only,
                     std::optional<std::uint32_t> gid, const std::string& prompt);

enum class Preparation { NotPreparation, Done };

// The preparation mode; `args` is the command line after the program name.
Result<Preparation> install_service_and_cores(const std::vector<std::string>& args);

// Starts the program with administrator rights and waits; success is exit 0.
Status run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

Result<std::string> file_sha256(const std::filesystem::path& path);
void to_hex(const unsigned char* bytes, std::size_t size, std::string& out);
// The CommandLineToArgvW form of one argument, always quoted.
std::string quote_windows_argument(std::string_view argument);

}  // namespace tarnwell_service_ipc::management
