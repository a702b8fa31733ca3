#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "platform/linux/status_indicator.hpp"

// The toolkit half of the platform layer (GTK, WebKitGTK, X11) is a module
// of its own, libquenor-toolkit.so beside the program, so that a client
// without a display never maps those libraries. The program loads it when a
// display may open; a binary that links the module directly finds it in
// its own image. gtk_loop.hpp, gtk_windows.hpp, make_x11_shortcuts(), the
// tray's status-notifier item and the desktop dialogs reach the module
// through this face.
namespace platform::gtk {

inline constexpr std::string_view kToolkitModule = "libquenor-toolkit.so";
// The one symbol the module exports: `Toolkit* quenor_toolkit()`.
inline constexpr char kToolkitEntry[] = "quenor_toolkit";

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // gtk_loop.hpp, in the module.
  virtual bool open_display() = 0;
  virtual bool on_loop_thread() = 0;
  virtual bool invoke(std::function<void()> job) = 0;
  virtual bool post(std::function<void()> job) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;

  virtual std::shared_ptr<GtkWindowSystem> make_window_system(WebSettings settings) = 0;
  virtual std::shared_ptr<GlobalShortcuts> make_shortcuts() = 0;
  virtual std::unique_ptr<StatusIndicator> make_indicator(const StatusIndicator::Options& options) = 0;

  // The desktop's clipboard and dialogs on the open display; "no display is
  // open" without one.
  virtual Result<std::optional<std::string>> clipboard_text() = 0;
  virtual Status set_clipboard_text(std::string_view text) = 0;
  virtual Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options) = 0;
  virtual Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options) = 0;
  virtual Result<bool> message_box(const MessageBoxOptions& options) = 0;
};

// Whether the environment names a display the toolkit could open (an X
// display, a Wayland socket or a chosen backend); without one the module is
// not loaded at all.
bool display_may_open();

// The module, loaded on first use; an error names why it could not be.
Result<Toolkit*> load_toolkit();
// The module when it is loaded already, else null; never loads it.
Toolkit* loaded_toolkit();

}  // namespace platform::gtk
