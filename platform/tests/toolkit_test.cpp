// The toolkit module is loaded only when the environment names a display:
// without one the loop calls do nothing and the desktop's dialogs say so.
#include "platform/linux/toolkit.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop_shell.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {

using testing::ScopedEnv;

// Clears every variable that could name a display and points the runtime folder at an empty
// directory. The directory is declared before the variable that uses its path, so it is made first
// and removed last.
struct NoDisplay {
  ScopedEnv display{"DISPLAY", std::nullopt};
  ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv backend{"GDK_BACKEND", std::nullopt};
  testing::TempDir runtime_dir;
  ScopedEnv runtime{"XDG_RUNTIME_DIR", runtime_dir.path().string()};
};

TEST(ToolkitTest, ADisplayMayOpenWhenTheEnvironmentNamesOne) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool may_open;
  };
  // An empty DISPLAY counts as none, and a runtime folder alone is not enough when it holds no
  // socket.
  for (const Case& c : std::vector<Case>{{"DISPLAY", ":1", true},
                                         {"DISPLAY", "", false},
                                         {"WAYLAND_DISPLAY", "wayland-1", true},
                                         {"GDK_BACKEND", "broadway", true},
                                         {"XDG_RUNTIME_DIR", "/nonexistent", false}}) {
    NoDisplay none;
    // Must come after the clearing object: it overrides one variable, and being destroyed first it
    // hands back the cleared state before the outer values return.
    ScopedEnv set(c.name, c.value);
    EXPECT_EQ(gtk::display_may_open(), c.may_open) << c.name << "=" << c.value.value_or("");
  }
  NoDisplay none;
  EXPECT_FALSE(gtk::display_may_open());
  // An ordinary empty file is enough here, so the check looks for the name and does not connect.
  std::ofstream(none.runtime_dir.path() / "wayland-0") << "";
  EXPECT_TRUE(gtk::display_may_open()) << "the toolkit tries the default Wayland socket";
}

TEST(ToolkitTest, WithoutADisplayNothingIsLoadedAndTheDesktopSaysSo) {
  NoDisplay none;
  EXPECT_FALSE(gtk::open_display());
  EXPECT_EQ(gtk::loaded_toolkit(), nullptr);
  EXPECT_FALSE(gtk::on_loop_thread());
  bool ran = false;
  EXPECT_FALSE(gtk::invoke([&] { ran = true; }));
  gtk::post([&] { ran = true; });
  // Has to return at once, since there is no loop to wait in. The flag is checked only afterwards,
  // because a posted call would have had its chance to run here.
  gtk::run();
  EXPECT_FALSE(ran);

  auto clipboard = clipboard_text();
  ASSERT_FALSE(clipboard.ok());
  EXPECT_EQ(clipboard.error().message(), "no display is open");
  auto box = message_box({"title", "text", MessageKind::Info, false});
  ASSERT_FALSE(box.ok());
  EXPECT_EQ(box.error().message(), "no display is open");
  auto chosen = open_file_dialog({"open", std::nullopt, {}, false, false});
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error().message(), "no display is open");
}

}  // namespace
}  // namespace platform
