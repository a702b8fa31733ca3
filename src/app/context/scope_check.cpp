/*
 * Decides whether a URL, a path or a set of file-open options is permitted. The URL and path
 * checks first bring their input to a normal form, then hand in_scopes a matcher that compares one
 * scope entry with it. The options check uses no scopes and looks at flags alone.
 */
#include "app/context/scope_check.hpp"

#include <filesystem>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "app/context/glob.hpp"

namespace app_context {
namespace {

std::string_view entry_pattern(const boost::json::value& entry, std::string_view key) {
  if (entry.is_string()) return entry.get_string();
  if (const auto* object = entry.if_object())
    if (const auto* pattern = object->if_contains(key); pattern && pattern->is_string()) return pattern->get_string();
  return {};
}

std::string resolve_variables(std::string_view pattern, const PathVariables& variables) {
  if (!pattern.starts_with('$')) return std::string(pattern);
  std::size_t end = pattern.find('/');
  auto found = variables.find(pattern.substr(0, end));
  // An unknown variable must not turn into a pattern that matches anything.
  if (found == variables.end()) return {};
  return found->second + std::string(end == std::string_view::npos ? "" : pattern.substr(end));
}

// A matching deny ends the search at once, while an allow is merely remembered, so a deny in a
// later scope still overrides an allow in an earlier one. With no scopes or no matching entry the
// answer is no.
template <class Match>
bool in_scopes(const std::vector<const Scope*>& scopes, Match match) {
  bool allowed = false;
  for (const Scope* scope : scopes) {
    for (const auto& entry : scope->deny)
      if (match(entry)) return false;
    for (const auto& entry : scope->allow) allowed = allowed || match(entry);
  }
  return allowed;
}

}  // namespace

Status check_url(const std::vector<const Scope*>& scopes, std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return Error("url not allowed on the configured scope: " + std::string(url));
  boost::urls::url normal(*parsed);
  normal.normalize();
  if (normal.has_authority() && normal.path().empty()) normal.set_path("/");
  std::string text(normal.buffer());
  auto match = [&](const boost::json::value& entry) {
    std::string_view pattern = entry_pattern(entry, "url");
    return !pattern.empty() && glob_match(pattern, text, GlobMode::Text);
  };
  if (!in_scopes(scopes, match)) return Error("url not allowed on the configured scope: " + std::string(url));
  return {};
}

Status check_path(const std::vector<const Scope*>& scopes, std::string_view path, const PathVariables& variables) {
  // Dots are resolved in the text without consulting the disk: "/data/../etc/x" is matched as
  // "/etc/x", not as something below "/data".
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  auto match = [&](const boost::json::value& entry) {
    std::string pattern = resolve_variables(entry_pattern(entry, "path"), variables);
    if (pattern.empty()) return false;
    std::string normal_pattern = std::filesystem::path(pattern).lexically_normal().generic_string();
    return glob_match(normal_pattern, normal, GlobMode::Path);
  };
  if (!in_scopes(scopes, match)) return Error("forbidden path: " + std::string(path));
  return {};
}

Status check_open_options(const boost::json::value& options) {
  const auto* object = options.if_object();
  if (!object) return {};
  for (std::string_view flag : {"write", "append", "create", "createNew", "truncate"}) {
    const auto* value = object->if_contains(flag);
    if (value && value->is_bool() && value->get_bool())
      return Error("opening a file for writing is not allowed: " + std::string(flag));
  }
  return {};
}

}  // namespace app_context
