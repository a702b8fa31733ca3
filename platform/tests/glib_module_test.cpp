// The GLib module is mapped only once a picture or a notification asks for
// it, or a preload starts it, and then from the program's own folder;
// without it those calls say what to do and the program goes on.
#include "platform/linux/glib_module.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kGlibLibraries =
    "libgdk_pixbuf-2.0.so libgio-2.0.so libglib-2.0.so libgobject-2.0.so libnotify.so";

enum class Module { Beside, Missing };

// The probe as an installation has the program: in a folder of its own,
// with the module beside it or without.
Result<CapturedRun> run_probe(const fs::path& folder, Module module, const std::vector<std::string>& calls) {
  const fs::path probe = folder / "quenor";
  fs::copy_file(QUENOR_GLIB_PROBE, probe);
  if (module == Module::Beside) fs::create_symlink(QUENOR_GLIB_MODULE, folder / glib::kGlibModule);
  return run_captured(probe, calls, 60s);
}

TEST(GlibModuleTest, NothingIsMappedBeforeTheFirstCallOrPreloadAndPicturesDecodeAfter) {
  const std::string expected = fmt::format("maps: none\ndecode: 2x1 ff00008000ff00ff\nmaps: {}\n", kGlibLibraries);
  for (const std::vector<std::string>& calls :
       {std::vector<std::string>{"maps", "decode", "maps"}, {"maps", "preload", "decode", "maps"}}) {
    testing::TempDir folder;
    Result<CapturedRun> run = run_probe(folder.path(), Module::Beside, calls);
    QN_ASSERT_OK(run);
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->standard_output, expected) << fmt::format("{}", fmt::join(calls, " "));
    EXPECT_EQ(run->standard_error, "");
  }
}

TEST(GlibModuleTest, AMissingModuleIsReportedOnceAndEveryCallSaysToReinstall) {
  testing::TempDir folder;
  Result<CapturedRun> run =
      run_probe(folder.path(), Module::Missing, {"preload", "decode", "notify", "decode", "maps"});
  QN_ASSERT_OK(run);
  const std::string text = fmt::format(
      "the picture and notification module could not be loaded ({}: cannot open shared object file: No such file "
      "or directory); reinstall Quenor to restore it",
      (folder.path() / glib::kGlibModule).string());
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->standard_output, fmt::format("decode: {0}\nnotify: {0}\ndecode: {0}\nmaps: none\n", text));
  EXPECT_EQ(run->standard_error, fmt::format("[tarnwell] {}\n", text));
}

}  // namespace
}  // namespace platform
