#include "platform/desktop_shell.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/captured_run.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/linux/toolkit.hpp"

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

// The toolkit's calls, when a display was opened.
Result<gtk::Toolkit*> toolkit() {
  gtk::Toolkit* loaded = gtk::loaded_toolkit();
  if (loaded == nullptr) return Error("no display is open");
  return loaded;
}

}  // namespace

Status shell_open(std::string_view target) {
  if (auto standin = StandinDesktop::active()) return standin->record("opened", target);
  auto program = find_program("xdg-open");
  if (!program.ok()) return std::move(program).error().context("failed to open " + std::string(target));
  // The target is one argument of its own, never read by a shell.
  auto run = run_captured(*program, {std::string(target)});
  if (!run.ok()) return std::move(run).error().context("failed to open " + std::string(target));
  if (run->exit_code != 0) {
    // xdg-open's own codes: 2 no such file, 3 no program for it, 4 the program failed.
    std::string why;
    if (run->exit_code == 2) why = "it does not exist; ";
    if (run->exit_code == 3) why = "no program on this desktop opens it; ";
    if (run->exit_code == 4) why = "the program for it failed; ";
    return Error("failed to open " + std::string(target) + ": " + why + "xdg-open ended with " +
                 (run->exit_code ? std::to_string(*run->exit_code) : std::string("a signal")));
  }
  return Status{};
}

Result<std::optional<std::string>> clipboard_text() {
  if (auto standin = StandinDesktop::active()) return standin->read("clipboard");
  QN_TRY(gtk::Toolkit * shown, toolkit());
  return shown->clipboard_text();
}

Status set_clipboard_text(std::string_view text) {
  if (auto standin = StandinDesktop::active()) return standin->write("clipboard", text);
  QN_TRY(gtk::Toolkit * shown, toolkit());
  return shown->set_clipboard_text(text);
}

Result<std::vector<std::string>> open_file_dialog(const FileDialogOptions& options) {
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", dialog_line("open", options)));
    return split_paths(standin->take_answer().value_or(""));
  }
  QN_TRY(gtk::Toolkit * shown, toolkit());
  return shown->open_file_dialog(options);
}

Result<std::optional<std::string>> save_file_dialog(const FileDialogOptions& options) {
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", dialog_line("save", options)));
    std::vector<std::string> chosen = split_paths(standin->take_answer().value_or(""));
    if (chosen.empty()) return std::optional<std::string>();
    return std::optional<std::string>(chosen.front());
  }
  QN_TRY(gtk::Toolkit * shown, toolkit());
  return shown->save_file_dialog(options);
}

Result<bool> message_box(const MessageBoxOptions& options) {
  if (auto standin = StandinDesktop::active()) {
    QN_CHECK(standin->record("dialogs", "message title=" + options.title + " text=" + options.message));
    return standin->take_answer().value_or("ok") == "ok";
  }
  QN_TRY(gtk::Toolkit * shown, toolkit());
  return shown->message_box(options);
}

}  // namespace platform
