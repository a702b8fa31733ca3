// The kind of an update package and the command that installs it.
#include <gtest/gtest.h>

#include <string>

#include "core/updater/installer_command.hpp"
#include "error/testing/result_assertions.hpp"

namespace updater {
namespace {

TEST(InstallerCommandTest, TheKindIsReadFromThePackagesFirstBytes) {
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // Msi needs all eight leading bytes: the signature alone is enough, while its first seven, other
  // content or an empty package count as Nsis.
  struct Case {
    std::string bytes;
    PackageKind kind;
  };
  for (const Case& c : {Case{compound + "rest of the package", PackageKind::Msi}, Case{compound, PackageKind::Msi},
                        Case{"MZ\x90\x00 an installer program", PackageKind::Nsis},
                        Case{compound.substr(0, 7), PackageKind::Nsis}, Case{"", PackageKind::Nsis}}) {
    EXPECT_EQ(package_kind(c.bytes), c.kind) << c.bytes.size() << " bytes";
  }
  EXPECT_EQ(package_file_name(PackageKind::Nsis), "installer.exe");
  EXPECT_EQ(package_file_name(PackageKind::Msi), "installer.msi");
}

TEST(InstallerCommandTest, AnNsisInstallerRunsItselfInPassiveModeWithTheRecordsArguments) {
  auto command = installer_command(PackageKind::Nsis, "/tmp/u/installer.exe", {"/LANG=1049"});
  QN_ASSERT_OK(command);
  EXPECT_EQ(command->program, "/tmp/u/installer.exe");
  // The record's arguments come first and the passive switch is added after them.
  EXPECT_EQ(command->args, (std::vector<std::string>{"/LANG=1049", "/P"}));
}

#ifdef _WIN32
// The language switch is dropped, while the record's other arguments are kept and follow /passive.
TEST(InstallerCommandTest, AnMsiPackageGoesToMsiexecWithoutTheNsisLanguageSwitch) {
  auto command = installer_command(PackageKind::Msi, "C:\\u\\installer.msi", {"/LANG=1033", "REINSTALLMODE=amus"});
  QN_ASSERT_OK(command);
  // Compares the file name alone, since the directory depends on the Windows installation.
  EXPECT_EQ(command->program.filename(), "msiexec.exe");
  EXPECT_EQ(command->args, (std::vector<std::string>{"/i", "C:\\u\\installer.msi", "/passive", "REINSTALLMODE=amus"}));
}
#else
// Elsewhere the refusal comes back as an error result when the command is built, before anything
// could be started. The path names a file this test does not create, so the kind alone decides.
TEST(InstallerCommandTest, AnMsiPackageNeedsTheWindowsInstaller) {
  auto command = installer_command(PackageKind::Msi, "/tmp/u/installer.msi", {"/LANG=1033"});
  ASSERT_FALSE(command.ok());
  EXPECT_EQ(command.error().message(), "this system has no Windows Installer");
}
#endif

}  // namespace
}  // namespace updater
