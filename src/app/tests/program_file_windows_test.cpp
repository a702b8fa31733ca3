// The client's program file as Windows reads it: a windowed program with a
// 2 MiB main-thread stack, the application icon in ten images, a manifest
// the loader takes, and the release's version.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "platform/windows/testing/program_file.hpp"

namespace {

namespace pf = platform::windows_testing;

// The macro turns an integer id into a pointer-typed resource name that must not be dereferenced.
// Its cast is not a constant expression, hence const and not constexpr.
const wchar_t* const kApplicationIcon = MAKEINTRESOURCEW(32512);

// The manifest's entries, each as the loader reads it.
constexpr const char* kManifestEntries[] = {
    R"(<assemblyIdentity type="win32" name="app.quenor.desktop" version="2.6.0.0" processorArchitecture="amd64"/>)",
    R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
    R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>)",
    R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>)",
    R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
    R"(<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>)",
};

// The PE header carries both values: the GUI subsystem starts without a console, and the stack
// reserve applies to the main thread. 2 * 1024 * 1024 is 2,097,152.
TEST(ClientProgramFileTest, IsAWindowedProgramWithA2MiBMainThreadStack) {
  auto header = pf::read_pe_header(QUENOR_PROGRAM);
  QN_ASSERT_OK(header);
  EXPECT_EQ(header->subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(header->stack_reserve, 2'097'152u);
}

TEST(ClientProgramFileTest, TheApplicationIconGroupHoldsTenImages) {
  auto icons = pf::icon_group(QUENOR_PROGRAM, kApplicationIcon);
  QN_ASSERT_OK(icons);
  EXPECT_EQ(*icons, pf::png_images({256, 128, 96, 64, 48, 40, 32, 24, 20, 16}));
}

TEST(ClientProgramFileTest, TheIconLoaderMakesTheIconAtEachSizeTheShellAsksFor) {
  // The two system metrics add this machine's own icon sizes, which may repeat a listed one; a
  // repeat is merely loaded again.
  for (int size : {16, 20, 24, 32, 48, 64, 256, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CXSMICON)}) {
    auto loaded = pf::icon_loads(QUENOR_PROGRAM, kApplicationIcon, size);
    QN_ASSERT_OK(loaded);
    EXPECT_TRUE(*loaded) << size;
  }
}

TEST(ClientProgramFileTest, TheManifestAsksForWindows10PerMonitorScalingCommonControls6AndTheCallersRights) {
  auto text = pf::manifest(QUENOR_PROGRAM);
  QN_ASSERT_OK(text);
  // Entries are searched as exact text, so a change of attribute order or spacing in the manifest
  // fails here too.
  for (const char* entry : kManifestEntries) {
    EXPECT_NE(text->find(entry), std::string::npos) << entry << "\nin\n" << *text;
  }
  // Windows 10 and 11 share one identifier: it is the only one.
  std::size_t systems = 0;
  // Searching on from at + 1 steps past the match just counted; from at itself the loop would
  // never end.
  for (auto at = text->find("<supportedOS "); at != std::string::npos; at = text->find("<supportedOS ", at + 1))
    ++systems;
  EXPECT_EQ(systems, 1u);
  // Finding the text does not show that Windows accepts the manifest, so it is also activated.
  QN_EXPECT_OK(pf::activate_manifest(QUENOR_PROGRAM));
}

TEST(ClientProgramFileTest, TheVersionInformationIsTheReleases) {
  auto info = pf::version_info(QUENOR_PROGRAM);
  QN_ASSERT_OK(info);
  EXPECT_EQ(info->file_version, (std::array<std::uint16_t, 4>{2, 6, 0, 0}));
  EXPECT_EQ(info->product_version, (std::array<std::uint16_t, 4>{2, 6, 0, 0}));
  EXPECT_EQ(info->file_type, static_cast<std::uint32_t>(VFT_APP));
  EXPECT_EQ(info->product_name, "Quenor");
  EXPECT_EQ(info->file_description, "Quenor");
  EXPECT_EQ(info->file_version_text, "2.6.0");
  EXPECT_EQ(info->product_version_text, "2.6.0");
}

}  // namespace
