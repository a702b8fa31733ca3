#include "platform/url_scheme.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/linux/config_home.hpp"
#include "platform/linux/mime_apps.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/store_file.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

// A value of a desktop entry: control characters have no place in one
// line, and a backslash is written as two.
Result<std::string> entry_value(std::string_view text) {
  std::string value;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error(fmt::format("\"{}\" holds a control character a desktop entry cannot hold", text));
    }
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The program as the first word of an Exec line: quoted, with the
// characters the quoting reserves escaped and each % doubled, as field
// codes start with it.
Result<std::string> exec_program(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entry_value(quoted);
}

Result<std::string> desktop_entry(const UrlSchemeHandler& handler) {
  QN_TRY(std::string name, entry_value(handler.name));
  QN_TRY(std::string exec, exec_program(handler.program));
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      name, exec, handler.scheme);
}

// Missing folders are made for the user alone, as the XDG rules ask.
Status ensure_dir(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = dir; !fs::exists(at, ec); at = at.parent_path()) {
    if (ec) break;
    missing.push_back(at);
  }
  if (ec) return linux_impl::os_error(ec.value(), fmt::format("failed to look at {}", dir.string()));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return linux_impl::os_error(errno, fmt::format("failed to create {}", it->string()));
    }
  }
  if (!fs::is_directory(dir, ec)) return Error(fmt::format("{} is not a folder", dir.string()));
  return {};
}

// Where a file's new text goes: a link (a dotfile kept elsewhere, say) keeps
// pointing at its target, which is then what is replaced. A link leading
// nowhere is the user's to mend: writing a file in its place would lose it.
Result<fs::path> written_path(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::canonical(path, ec);
  if (ec == std::errc::no_such_file_or_directory) return Error(fmt::format("{} is a dangling link", path.string()));
  if (ec) return linux_impl::os_error(ec.value(), fmt::format("failed to follow the link {}", path.string()));
  return target;
}

// The file's text, nothing when it is missing; a folder or another kind of
// entry in its place is refused.
Result<std::optional<std::string>> read_text(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return std::optional<std::string>();
  if (ec) return linux_impl::os_error(ec.value(), fmt::format("failed to look at {}", path.string()));
  if (status.type() != fs::file_type::regular) return Error(fmt::format("{} is not a file", path.string()));
  return linux_impl::read_store_file(path);
}

mode_t mode_of(const fs::path& path, mode_t fallback) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return fallback;
  return facts.st_mode & 07777;
}

// Replaces the file's text unless it holds that text already; true when it
// was written.
Result<bool> ensure_text(const fs::path& path, const std::string& text) {
  QN_TRY(auto current, read_text(path));
  if (current == text) return false;
  QN_CHECK(ensure_dir(path.parent_path()));
  QN_CHECK(linux_impl::replace_store_file(path, text, 0644));
  return true;
}

// The handler made the default of its type in mimeapps.list, which keeps
// its other lines and its permissions.
Result<bool> ensure_default(const fs::path& list, std::string_view mime_type, std::string_view desktop_id) {
  QN_TRY(const fs::path path, written_path(list));
  QN_TRY(auto current, read_text(path));
  std::optional<std::string> changed =
      linux_impl::with_default_application(current.value_or(""), mime_type, desktop_id);
  if (!changed) return false;
  QN_CHECK(ensure_dir(path.parent_path()));
  QN_CHECK(linux_impl::replace_store_file(path, *changed, current ? mode_of(path, 0644) : 0644));
  return true;
}

}  // namespace

Result<SchemeRegistration> register_url_scheme(const UrlSchemeHandler& handler) {
  const std::string desktop_id = handler.scheme + "-handler.desktop";
  const std::string mime_type = "x-scheme-handler/" + handler.scheme;
  QN_TRY(std::string entry, desktop_entry(handler).context("failed to write the link handler's desktop entry"));
  QN_TRY(fs::path data, roaming_app_data_dir());
  QN_TRY(fs::path config, linux_impl::config_home());
  const fs::path entry_path = data / "applications" / desktop_id;
  QN_TRY(bool entry_written,
         ensure_text(entry_path, entry).context(fmt::format("failed to write {}", entry_path.string())));
  const fs::path list = config / "mimeapps.list";
  QN_TRY(bool default_written,
         ensure_default(list, mime_type, desktop_id)
             .context(fmt::format("failed to make {} the default of {} in {}", desktop_id, mime_type, list.string())));
  return entry_written || default_written ? SchemeRegistration::Written : SchemeRegistration::AlreadyCurrent;
}

}  // namespace platform
