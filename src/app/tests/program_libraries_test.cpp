// The libraries the program itself needs before main: none of the GLib and
// toolkit stack, which its modules bring in once they are loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/client_process.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"

namespace app_testing {
namespace {

constexpr std::string_view kModuleLibraries[] = {
    "libglib-2.0.so", "libgobject-2.0.so", "libgio-2.0.so", "libgmodule-2.0.so",    "libgdk_pixbuf-2.0.so",
    "libnotify.so",   "libgtk-3.so",       "libgdk-3.so",   "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so",
    "libX11.so"};

// The NEEDED entries of the program's dynamic section.
std::vector<std::string> needed_libraries(const std::string& dynamic_section) {
  std::vector<std::string> needed;
  std::istringstream in(dynamic_section);
  for (std::string line; std::getline(in, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const std::size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close > open) needed.push_back(line.substr(open + 1, close - open - 1));
  }
  return needed;
}

TEST(ProgramLibrariesTest, TheProgramNeedsNoGlibOrToolkitLibraryToStart) {
  Result<platform::CapturedRun> read = platform::run_captured(QUENOR_READELF, {"-d", built_program().string()});
  QN_ASSERT_OK(read);
  ASSERT_EQ(read->exit_code, 0) << read->standard_error;
  const std::vector<std::string> needed = needed_libraries(read->standard_output);
  ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << read->standard_output;
  for (const std::string& library : needed) {
    for (std::string_view module_library : kModuleLibraries)
      EXPECT_FALSE(library.starts_with(module_library)) << library;
  }
}

}  // namespace
}  // namespace app_testing
