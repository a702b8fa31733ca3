// The toolkit module's face: the loop, windows, shortcuts and the desktop's
// clipboard and dialogs over GTK. Built into libquenor-toolkit.so only.
#include <gtk/gtk.h>

#include <filesystem>

#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/status_indicator_factory.hpp"
#include "platform/linux/toolkit.hpp"

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// Toolkit calls run on its loop thread; without a display there is no
// desktop to ask.
template <class F>
Status on_toolkit(F job) {
  if (gdk_display_get_default() == nullptr) return Error("no display is open");
  if (!gtk::invoke(std::move(job))) return Error("the window loop has ended");
  return Status{};
}

std::vector<std::string> run_file_chooser(GtkFileChooserAction action, const FileDialogOptions& options) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), nullptr, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.default_path) {
    std::error_code ec;
    if (fs::is_directory(*options.default_path, ec))
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    else if (saving)
      gtk_file_chooser_set_current_name(chooser, fs::path(*options.default_path).filename().c_str());
    else
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
  }
  for (const FileFilter& wanted : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions)
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::vector<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
      chosen.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return chosen;
}

class GtkToolkit final : public Toolkit {
 public:
  bool open_display() override { return gtk::open_display(); }
  bool on_loop_thread() override { return gtk::on_loop_thread(); }
  bool invoke(std::function<void()> job) override { return gtk::invoke(std::move(job)); }
  bool post(std::function<void()> job) override { return gtk::post(std::move(job)); }
  void run() override { gtk::run(); }
  void quit() override { gtk::quit(); }

  std::shared_ptr<GtkWindowSystem> make_window_system(WebSettings settings) override {
    return GtkWindowSystem::make(std::move(settings));
  }
  std::shared_ptr<GlobalShortcuts> make_shortcuts() override { return make_x11_shortcuts(); }
  std::unique_ptr<StatusIndicator> make_indicator(const StatusIndicator::Options& options) override {
    return make_app_indicator(options);
  }

  Result<std::optional<std::string>> clipboard_text() override {
    std::optional<std::string> text;
    QN_CHECK(on_toolkit([&] {
      gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (!held) return;
      text = held;
      g_free(held);
    }));
    return text;
  }

  Status set_clipboard_text(std::string_view text) override {
    std::string copy(text);
    return on_toolkit([&] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
      gtk_clipboard_store(clipboard);
    });
  }

  Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options) override {
    std::vector<std::string> chosen;
    const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    QN_CHECK(on_toolkit([&] { chosen = run_file_chooser(action, options); }));
    return chosen;
  }

  Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options) override {
    std::vector<std::string> chosen;
    QN_CHECK(on_toolkit([&] { chosen = run_file_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, options); }));
    if (chosen.empty()) return std::optional<std::string>();
    return std::optional<std::string>(chosen.front());
  }

  Result<bool> message_box(const MessageBoxOptions& options) override {
    static constexpr GtkMessageType kTypes[] = {GTK_MESSAGE_INFO, GTK_MESSAGE_WARNING, GTK_MESSAGE_ERROR};
    bool accepted = false;
    QN_CHECK(on_toolkit([&] {
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kTypes[static_cast<int>(options.kind)],
                                                 options.ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                                 options.message.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
      accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
      gtk_widget_destroy(dialog);
    }));
    return accepted;
  }
};

}  // namespace
}  // namespace platform::gtk

extern "C" __attribute__((visibility("default"))) platform::gtk::Toolkit* quenor_toolkit() {
  static platform::gtk::GtkToolkit toolkit;
  return &toolkit;
}
