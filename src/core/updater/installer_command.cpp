#include "core/updater/installer_command.hpp"

#include <array>

#include "platform/windows_installer.hpp"

namespace updater {
namespace {

// The first eight bytes of every compound file.
constexpr std::array<unsigned char, 8> kCompoundFileSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The NSIS installer's language switch: msiexec refuses a switch it does not
// know, and the MSI package has one language.
constexpr std::string_view kLanguageSwitch = "/LANG=";

}  // namespace

PackageKind package_kind(std::string_view bytes) {
  if (bytes.size() < kCompoundFileSignature.size()) return PackageKind::Nsis;
  for (std::size_t i = 0; i < kCompoundFileSignature.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != kCompoundFileSignature[i]) return PackageKind::Nsis;
  }
  return PackageKind::Msi;
}

std::string_view package_file_name(PackageKind kind) {
  return kind == PackageKind::Msi ? "installer.msi" : "installer.exe";
}

Result<InstallerCommand> installer_command(PackageKind kind, const std::filesystem::path& package,
                                           const std::vector<std::string>& record_args) {
  if (kind == PackageKind::Nsis) {
    InstallerCommand command{package, record_args};
    command.args.emplace_back("/P");
    return command;
  }
  QN_TRY(std::filesystem::path msiexec, platform::windows_installer_program());
  InstallerCommand command{std::move(msiexec), {"/i", package.string(), "/passive"}};
  for (const std::string& arg : record_args) {
    if (!arg.starts_with(kLanguageSwitch)) command.args.push_back(arg);
  }
  return command;
}

}  // namespace updater
