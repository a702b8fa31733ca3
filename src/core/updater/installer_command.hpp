#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// How a verified update package is installed: its kind read from its first
// bytes, the name it is written under, and the command that installs it in
// passive mode with the record's installer arguments.
//
//   const updater::PackageKind kind = updater::package_kind(bytes);
//   QN_TRY(updater::InstallerCommand command, updater::installer_command(kind, path, record.installer_args));
namespace updater {

// An NSIS installer is a program that installs itself; an MSI package is
// installed by the system's Windows Installer.
enum class PackageKind { Nsis, Msi };

// An MSI package is a compound file, known by its signature; anything else
// is taken for an installer program.
PackageKind package_kind(std::string_view bytes);

// "installer.exe" or "installer.msi": the system starts each by its name.
std::string_view package_file_name(PackageKind kind);

struct InstallerCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// NSIS: the package itself with the record's arguments and "/P", its
// passive mode. MSI: msiexec with "/i", the package, "/passive" and the
// record's arguments but the NSIS language switch ("/LANG=").
Result<InstallerCommand> installer_command(PackageKind kind, const std::filesystem::path& package,
                                           const std::vector<std::string>& record_args);

}  // namespace updater
