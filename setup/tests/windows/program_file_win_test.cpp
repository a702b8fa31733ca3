// The setup program's file as Windows reads it: a windowed program whose
// resources are its "APP" icon in seven PNG images, its manifest and its
// version.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/testing/program_file.hpp"

namespace {

namespace pf = platform::windows_testing;

// The manifest's entries, each as the loader reads it.
constexpr const char* kManifestEntries[] = {
    R"(<assemblyIdentity type="win32" name="Quenorix.setup" version="2.6.0.1" processorArchitecture="*"/>)",
    "<description>Quenor 安装程序</description>",
    R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",
    R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",
    R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",
    R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
    R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
    R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">system</dpiAwareness>)",
    R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
    R"(<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>)",
};

// The subsystem field of the PE header decides this: with the GUI value Windows opens no console
// window when the program starts.
TEST(SetupProgramFileTest, IsAWindowedProgram) {
  auto header = pf::read_pe_header(SETUP_PROGRAM);
  QN_ASSERT_OK(header);
  EXPECT_EQ(header->subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(SetupProgramFileTest, TheAppIconGroupHoldsSevenPngImages) {
  auto icons = pf::icon_group(SETUP_PROGRAM, L"APP");
  QN_ASSERT_OK(icons);
  EXPECT_EQ(*icons, pf::png_images({256, 128, 64, 48, 32, 24, 16}));
  // The information boxes show it at the system's icon size.
  auto loaded = pf::icon_loads(SETUP_PROGRAM, L"APP", ::GetSystemMetrics(SM_CXICON));
  // Two failures are told apart here: a lookup that could not be carried out ends the test, while
  // an icon that did not load fails the expectation below.
  QN_ASSERT_OK(loaded);
  EXPECT_TRUE(*loaded);
}

// The manifest is checked twice over, first as text and then by having Windows activate it.
TEST(SetupProgramFileTest, TheManifestNamesTheSetupItsSystemsSystemScalingAndCommonControls6) {
  auto text = pf::manifest(SETUP_PROGRAM);
  QN_ASSERT_OK(text);
  for (const char* entry : kManifestEntries) {
    // Each entry is looked up as a substring, so the order of entries and the space between them
    // are free. Inside an entry every character counts, the order of attributes included.
    EXPECT_NE(text->find(entry), std::string::npos) << entry << "\nin\n" << *text;
  }
  // Finding the entries does not show that the manifest as a whole is well formed; activating it
  // does.
  QN_EXPECT_OK(pf::activate_manifest(SETUP_PROGRAM));
}

TEST(SetupProgramFileTest, TheVersionInformationIsTheReleases) {
  auto info = pf::version_info(SETUP_PROGRAM);
  QN_ASSERT_OK(info);
  EXPECT_EQ(info->file_version, (std::array<std::uint16_t, 4>{2, 6, 0, 0}));
  EXPECT_EQ(info->product_name, "Quenor");
  EXPECT_EQ(info->file_description, "Quenor 安装程序");
  EXPECT_EQ(info->file_version_text, "2.6.0");
  EXPECT_EQ(info->product_version_text, "2.6.0");
}

}  // namespace
