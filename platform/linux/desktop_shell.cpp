#include "platform/desktop_shell.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/captured_run.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/linux/test_hooks.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The recording stand-in of the desktop, for tests.
class StandinDesktop {
 public:
  static std::optional<StandinDesktop> active() {
    if (!linux_impl::test_hook_set("desktop-standin")) return std::nullopt;
    auto root = platform_root();
    if (!root.ok()) return std::nullopt;
    return StandinDesktop(*root / "desktop");
  }

  Status record(std::string_view file, std::string_view line) const {
    std::lock_guard guard(lock());
    std::error_code ec;
    fs::create_directories(folder_, ec);
    std::ofstream out(folder_ / file, std::ios::app | std::ios::binary);
    out << line << '\n';
    if (!out) return Error("the desktop stand-in could not record to " + (folder_ / file).string());
    return Status{};
  }

  std::optional<std::string> read(std::string_view file) const {
    std::lock_guard guard(lock());
    std::ifstream in(folder_ / file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Status write(std::string_view file, std::string_view text) const {
    std::lock_guard guard(lock());
    std::error_code ec;
    fs::create_directories(folder_, ec);
    std::ofstream out(folder_ / file, std::ios::trunc | std::ios::binary);
    out << text;
    if (!out) return Error("the desktop stand-in could not write " + (folder_ / file).string());
    return Status{};
  }

  // The first line of the answers, taken; none when no answer is waiting.
  std::optional<std::string> take_answer() const {
    auto answers = read("answers");
    if (!answers || answers->empty()) return std::nullopt;
    std::size_t end = answers->find('\n');
    std::string first = answers->substr(0, end);
    std::string rest = end == std::string::npos ? "" : answers->substr(end + 1);
    if (!write("answers", rest).ok()) return std::nullopt;
    return first;
  }

 private:
  explicit StandinDesktop(fs::path folder) : folder_(std::move(folder)) {}
  static std::mutex& lock() {
    static std::mutex guard;
    return guard;
  }
  fs::path folder_;
};

std::string dialog_line(std::string_view kind, const FileDialogOptions& options) {
  std::string line = std::string(kind) + " title=" + options.title;
  if (options.default_path) line += " default=" + *options.default_path;
  for (const FileFilter& filter : options.filters) {
    line += " filter=" + filter.name + ":";
    for (std::size_t i = 0; i < filter.extensions.size(); ++i) line += (i ? "," : "") + filter.extensions[i];
  }
  if (options.multiple) line += " multiple";
  if (options.directory) line += " directory";
  return line;
}

std::vector<std::string> split_paths(std::string_view answer) {
  std::vector<std::string> paths;
  while (!answer.empty()) {
    std::size_t bar = answer.find('|');
    paths.emplace_back(answer.substr(0, bar));
    if (bar == std::string_view::npos) break;
    answer.remove_prefix(bar + 1);
  }
  return paths;
}

Result<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    std::error_code ec;
    if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Error(std::string(name) + " was not found");
}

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

}  // namespace

Status shell_open(std::string_view target) {
  if (auto standin = StandinDesktop::active()) return standin->record("opened", target);
  auto program = find_program("xdg-open");
  if (!program.ok()) return std::move(program).error().context("failed to open " + std::string(target));
  // The target is one argument of its own, never read by a shell.
  auto run = run_captured(*program, {std::string(target)});
  if (!run.ok()) return std::move(run).error().context("failed to open " + std::string(target));
  if (run->exit_code != 0)
    return Error("failed to open " + std::string(target) + ": xdg-open ended with " +
                 (run->exit_code ? std::to_string(*run->exit_code) : std::string("a signal")));
  return Status{};
}

Result<std::optional<std::string>> clipboard_text() {
  if (auto standin = StandinDesktop::active()) return standin->read("clipboard");
  std::optional<std::string> text;
  QN_CHECK(on_toolkit([&] {
    gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!held) return;
    text = held;
    g_free(held);
  }));
  return text;
}

Status set_clipboard_text(std::string_view text) {
  if (auto standin = StandinDesktop::active()) return standin->write("clipboard", text);
  std::string copy(text);
  return on_toolkit([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
    gtk_clipboard_store(clipboard);
  });
}

Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options) {
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", dialog_line("open", options)));
    return split_paths(standin->take_answer().value_or(""));
  }
  std::vector<std::string> chosen;
  const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  QN_CHECK(on_toolkit([&] { chosen = run_file_chooser(action, options); }));
  return chosen;
}

Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options) {
  std::vector<std::string> chosen;
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", dialog_line("save", options)));
    chosen = split_paths(standin->take_answer().value_or(""));
  } else {
    QN_CHECK(on_toolkit([&] { chosen = run_file_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, options); }));
  }
  if (chosen.empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen.front());
}

Result<bool> message_box(const MessageBoxOptions& options) {
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", "message title=" + options.title + " text=" + options.message));
    return standin->take_answer().value_or("ok") == "ok";
  }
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

}  // namespace platform
