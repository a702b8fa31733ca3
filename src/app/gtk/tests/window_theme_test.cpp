// A window's theme on a real display, as the toolkit holds it: the toolkit
// parses its whole theme again on every set of its dark preference, even to
// the value it holds, so a window sets it only to change it.
#include <gtk/gtk.h>

#include <atomic>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/tests/gtk_test_home.hpp"
#include "platform/linux/gtk_loop.hpp"

namespace app_testing {
namespace {

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new GtkDisplay);

// Counts the sets of the toolkit's dark preference while it lives.
class PreferenceSets {
 public:
  PreferenceSets() {
    platform::gtk::invoke([this] {
      handler_ = g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                                  G_CALLBACK(on_set), &count_);
    });
  }
  ~PreferenceSets() {
    platform::gtk::invoke([this] { g_signal_handler_disconnect(gtk_settings_get_default(), handler_); });
  }
  PreferenceSets(const PreferenceSets&) = delete;
  PreferenceSets& operator=(const PreferenceSets&) = delete;

  int count() const { return count_.load(); }

 private:
  static void on_set(GObject*, GParamSpec*, gpointer count) { ++*static_cast<std::atomic<int>*>(count); }

  std::atomic<int> count_{0};
  gulong handler_ = 0;
};

bool toolkit_prefers_dark() {
  gboolean dark = FALSE;
  platform::gtk::invoke(
      [&] { g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr); });
  return dark != FALSE;
}

TEST(WindowThemeTest, TheToolkitsDarkPreferenceIsSetOnlyWhenTheThemeChangesIt) {
  QN_REQUIRE_DISPLAY();
  RecordingWindows recording(test_root() / "web-theme");
  platform::WindowOptions options;
  options.label = "theme";
  auto built = recording.windows->build(options);
  ASSERT_TRUE(built.ok()) << built.error().chain();
  auto window = *built;
  ASSERT_TRUE(window->set_theme(platform::WindowTheme::Light).ok());

  struct Step {
    std::optional<platform::WindowTheme> theme;
    bool dark;
    int sets;
  };
  // The system's theme is what the toolkit shows, the window's own choice
  // aside.
  const std::vector<Step> steps{
      {platform::WindowTheme::Light, false, 0}, {std::nullopt, false, 0}, {platform::WindowTheme::Dark, true, 1},
      {platform::WindowTheme::Dark, true, 1},   {std::nullopt, true, 1},  {platform::WindowTheme::Light, false, 2},
  };
  PreferenceSets sets;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(window->set_theme(steps[i].theme).ok());
    EXPECT_EQ(toolkit_prefers_dark(), steps[i].dark) << "step " << i;
    EXPECT_EQ(sets.count(), steps[i].sets) << "step " << i;
  }
  EXPECT_TRUE(window->destroy().ok());
}

}  // namespace
}  // namespace app_testing
