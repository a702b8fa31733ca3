/*
 * Carries out the plugin commands of pages and gathers them in one table by command key. Each body
 * reads its arguments from the request and returns its answer as JSON text, which is why null and
 * booleans are returned as strings. Commands that take a file path put it through the call's
 * scopes first, and reading a file's text also needs the request's handed set, to which the
 * dialogs add what the user picks. Opening and closing files are tied together by a table of
 * resource ids that both bodies hold.
 */
#include "app/bridge/plugins.hpp"

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "app/bridge/http_plugin.hpp"
#include "app/bridge/plugin_args.hpp"
#include "app/bridge/window_plugin.hpp"
#include "app/context/scope_check.hpp"
#include "brookwend/text.hpp"
#include "json/writer.hpp"
#include "platform/bounded_read.hpp"
#include "platform/desktop_shell.hpp"
#include "utils/dirs.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;

Result<std::string> read_clipboard(const PluginRequest&) {
  QN_TRY(auto text, platform::clipboard_text());
  if (!text) return Error("the clipboard holds no text");
  return json::string_literal(*text);
}

Result<std::string> write_clipboard(const PluginRequest& request) {
  QN_TRY(auto text, required_text(request.args, "text"));
  QN_CHECK(platform::set_clipboard_text(text));
  return std::string("null");
}

platform::FileDialogOptions dialog_options(const json::JsonValue& args) {
  // Without options this is a JSON null, in which the readers below find no members, so each field
  // gets its default.
  const json::JsonValue options = member(args, "options") ? *member(args, "options") : json::JsonValue();
  platform::FileDialogOptions out;
  out.title = optional_text(options, "title").value_or("");
  out.default_path = optional_text(options, "defaultPath");
  out.multiple = flag(options, "multiple");
  out.directory = flag(options, "directory");
  if (const auto* filters = member(options, "filters"); filters && filters->is_array()) {
    for (const auto& filter : filters->as_array()) {
      // A filter lacking a name or extensions is still passed on, with that part empty. Extensions
      // that are not texts are dropped: ["png",5] leaves png.
      platform::FileFilter wanted{optional_text(filter, "name").value_or(""), {}};
      if (const auto* extensions = member(filter, "extensions"); extensions && extensions->is_array())
        for (const auto& extension : extensions->as_array())
          if (extension.is_string()) wanted.extensions.emplace_back(extension.as_string());
      out.filters.push_back(std::move(wanted));
    }
  }
  return out;
}

Result<std::string> open_dialog(const PluginRequest& request) {
  const platform::FileDialogOptions options = dialog_options(request.args);
  QN_TRY(auto chosen, platform::open_file_dialog(options));
  // Nothing chosen answers null and hands nothing over; it also ensures that front() below has an
  // element.
  if (chosen.empty()) return std::string("null");
  // The choice is recorded before the answer is returned, so a page that reads the path as soon as
  // it gets it is already admitted.
  if (options.directory) {
    request.handed->add_folders(chosen);
  } else {
    request.handed->add_files(chosen);
  }
  // The form of the answer follows the request, not the number chosen: one file picked with
  // multiple set gives an array of one path.
  if (!options.multiple) return json::string_literal(chosen.front());
  boost::json::array paths;
  for (const auto& path : chosen) paths.emplace_back(path);
  return boost::json::serialize(paths);
}

Result<std::string> save_dialog(const PluginRequest& request) {
  QN_TRY(auto chosen, platform::save_file_dialog(dialog_options(request.args)));
  if (!chosen) return std::string("null");
  // The chosen name counts as handed over too, so the page may later read that file back, scopes
  // permitting.
  request.handed->add_files({*chosen});
  return json::string_literal(*chosen);
}

Result<std::string> message_dialog(const PluginRequest& request) {
  platform::MessageBoxOptions options;
  QN_TRY(options.message, required_text(request.args, "message"));
  options.title = optional_text(request.args, "title").value_or("");
  const std::string kind = optional_text(request.args, "kind").value_or("info");
  // Any other kind, such as "question", shows as Info.
  options.kind = kind == "error"     ? platform::MessageKind::Error
                 : kind == "warning" ? platform::MessageKind::Warning
                                     : platform::MessageKind::Info;
  // An absent "buttons" compares unequal to the text, so ok_cancel stays false.
  options.ok_cancel = optional_text(request.args, "buttons") == "OkCancel";
  QN_TRY(bool accepted, platform::message_box(options));
  return std::string(accepted ? "true" : "false");
}

// The directories the file scopes name.
app_context::PathVariables path_variables() {
  app_context::PathVariables variables;
  // A directory that cannot be determined leaves its variables out of the map instead of failing
  // the call. Three names share the home directory, and the cache is a folder inside it.
  if (auto home = dirs::app_home_dir(); home.ok()) {
    for (std::string_view name : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA"}) variables.emplace(name, home->string());
    variables.emplace("$APPCACHE", (*home / "cache").string());
  }
  if (auto logs = dirs::app_logs_dir(); logs.ok()) variables.emplace("$APPLOG", logs->string());
  if (auto resources = dirs::app_resources_dir(); resources.ok()) variables.emplace("$RESOURCE", resources->string());
  return variables;
}

// An absolute path the call's scopes admit.
Result<fs::path> scoped_path(const PluginRequest& request) {
  QN_TRY(auto path, required_text(request.args, "path"));
  // A relative path would depend on the working directory of the process, so it is refused before
  // the scopes are asked.
  if (!fs::path(path).is_absolute()) return Error("forbidden path: " + path + " (not absolute)");
  QN_CHECK(app_context::check_path(request.scopes, path, path_variables()));
  return fs::path(path);
}

// A page's read stays this small: a larger file is no profile or script it
// could want, and reading it whole would hold the client up.
constexpr std::uint64_t kPageReadLimit = std::uint64_t{64} << 20;

// Where the path leads, links followed; nothing when it leads nowhere.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  // canonical needs every part of the path to exist; the error_code form reports a failure without
  // throwing.
  fs::path target = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return target;
}

// Pages read files by path only when the user handed them over: any other
// file the client can read (the key of the stored WebDAV password, other
// accounts' files) stays out of a page's reach. The test is made on where the
// path leads, so a link in a chosen folder, or a handed file swapped for a
// link, reaches nothing else; the open then follows no final link, so a swap
// after the test is refused too.
Result<std::string> read_text_file(const PluginRequest& request) {
  QN_TRY(auto path, scoped_path(request));
  // Refusals show the path as the page gave it, not where a link led.
  const std::string shown = path.string();
  const std::optional<fs::path> target = resolved(path);
  // A path that leads nowhere is tested as written. A page therefore learns that a file is missing
  // only for a path it was handed; for others, missing and present files get the same refusal.
  if (!request.handed->admits(target.value_or(path).string())) return Error("forbidden path: " + shown);
  if (!target) return Error("failed to open file at path: " + shown);
  QN_TRY(platform::BoundedRead got,
         platform::read_bounded(*target, kPageReadLimit).context("failed to open file at path: " + shown));
  if (got.kind == platform::EntryKind::Folder) return Error("is a folder: " + shown);
  if (got.kind != platform::EntryKind::File) return Error("not a regular file: " + shown);
  // The limit is 64 << 20, which is 67108864 bytes.
  if (got.over_limit)
    return Error(fmt::format("file too large to read: {} ({} bytes, limit {})", shown, got.size, kPageReadLimit));
  // A page gets text only: other bytes would break the carrier's messages.
  if (!brookwend::is_valid_utf8(got.bytes)) return Error("the file at path " + shown + " is not UTF-8 text");
  return json::string_literal(got.bytes);
}

Result<std::string> file_exists(const PluginRequest& request) {
  QN_TRY(auto path, scoped_path(request));
  std::error_code ec;
  // With an error_code, exists gives false when the path cannot be examined, so false can also
  // mean that access was denied. Only the scopes apply here, not the handed set.
  return std::string(fs::exists(path, ec) ? "true" : "false");
}

// Files pages opened, by resource id, until the page closes them.
class OpenFiles {
 public:
  std::uint32_t add(std::unique_ptr<std::ifstream> file) {
    std::lock_guard guard(lock_);
    // Ids run 1, 2, 3 and closing one does not give its number back, so an old id does not come to
    // mean the file opened next.
    const std::uint32_t rid = next_++;
    files_.emplace(rid, std::move(file));
    return rid;
  }
  bool close(std::uint32_t rid) {
    std::lock_guard guard(lock_);
    // Erasing destroys the stream and so closes the file. A second close of the same id finds
    // nothing and gives false.
    return files_.erase(rid) == 1;
  }

 private:
  // Guards the counter and the map together.
  std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::unique_ptr<std::ifstream>> files_;
};

// Opens for reading only: a page script that could write, create or truncate
// would reach any file.
PluginBody open_file(std::shared_ptr<OpenFiles> files) {
  // The body owns a share of the table, so the table lives as long as any copy of the body.
  return [files](const PluginRequest& request) -> Result<std::string> {
    if (const auto* options = member(request.args, "options")) QN_CHECK(app_context::check_open_options(*options));
    QN_TRY(auto path, scoped_path(request));
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    std::error_code ec;
    // On some platforms a stream opens on a directory without an error, so that case is tested
    // separately.
    if (!*file || fs::is_directory(path, ec)) return Error("failed to open file at path: " + path.string());
    return std::to_string(files->add(std::move(file)));
  };
}

PluginBody close_resource(std::shared_ptr<OpenFiles> files) {
  return [files](const PluginRequest& request) -> Result<std::string> {
    const auto* rid = member(request.args, "rid");
    // The range is checked before the narrowing cast: 4294967296 would otherwise become 0 and -1
    // would become 4294967295, ids that were not asked for.
    if (!rid || !rid->is_int64() || rid->as_int64() < 0 || rid->as_int64() > UINT32_MAX)
      return Error("missing required argument `rid`");
    if (!files->close(static_cast<std::uint32_t>(rid->as_int64())))
      return Error("resource id " + std::to_string(rid->as_int64()) + " is invalid");
    return std::string("null");
  };
}

Result<std::string> open_url(const PluginRequest& request) {
  QN_TRY(auto url, required_text(request.args, "url"));
  // The scopes must be asked first, since opening the address acts outside the client and cannot
  // be undone.
  QN_CHECK(app_context::check_url(request.scopes, url));
  QN_CHECK(platform::shell_open(url));
  return std::string("null");
}

Result<std::string> join_paths(const PluginRequest& request) {
  const auto* paths = member(request.args, "paths");
  if (!paths || !paths->is_array()) return Error("missing required argument `paths`");
  std::string joined;
  for (const auto& part : paths->as_array()) {
    if (!part.is_string()) return Error("every entry of `paths` is a text");
    // Skipping empty parts keeps ["","a"] from becoming the absolute /a.
    if (part.as_string().empty()) continue;
    if (!joined.empty() && !joined.ends_with('/')) joined += '/';
    joined += part.as_string();
  }
  if (joined.empty()) return json::string_literal(".");
  // Normalising works on the text alone and follows no links: ["/a/","b","..","c"] is joined to
  // /a/b/../c and gives /a/c. A later part with a leading slash does not start over: ["a","/x"]
  // gives a/x.
  return json::string_literal(fs::path(joined).lexically_normal().generic_string());
}

PluginBody app_answer(std::shared_ptr<const app_context::AppContext> context) {
  return [context](const PluginRequest& request) -> Result<std::string> {
    // One body serves several commands, since the request's command selects the answer; a command
    // without one gives an empty text.
    return json::string_literal(app_context::app_information(*context, request.command).value_or(""));
  };
}

}  // namespace

PluginTable client_plugins(std::shared_ptr<const app_context::AppContext> context) {
  // Both the open and the close body must get this same table, or an id given out by one would be
  // unknown to the other.
  auto files = std::make_shared<OpenFiles>();
  PluginTable table{
      {"plugin:app|name", app_answer(context)},
      {"plugin:app|version", app_answer(context)},
      {"plugin:app|identifier", app_answer(context)},
      {"plugin:clipboard-manager|read_text", read_clipboard},
      {"plugin:clipboard-manager|write_text", write_clipboard},
      {"plugin:dialog|open", open_dialog},
      {"plugin:dialog|save", save_dialog},
      {"plugin:dialog|message", message_dialog},
      {"plugin:fs|read_text_file", read_text_file},
      {"plugin:fs|exists", file_exists},
      {"plugin:fs|open", open_file(files)},
      {"plugin:resources|close", close_resource(files)},
      {"plugin:opener|open_url", open_url},
      {"plugin:http|fetch", http_fetch},
      {"plugin:path|join", join_paths},
  };
  add_window_plugin(table);
  return table;
}

}  // namespace bridge
