#include "platform/url_scheme.hpp"

#include <fmt/format.h>

#include "platform/registry.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace platform {
namespace {

struct ClassValue {
  std::string key;
  std::string_view name;
  std::string text;
};

// Sets the value unless it holds that text already; true when it was set.
Result<bool> ensure_text(const ClassValue& value) {
  QN_TRY(auto key, registry::Key::create(registry::Root::CurrentUser, value.key, registry::Access::QueryAndSet));
  const registry::Value wanted = registry::Value::sz(value.text);
  Result<registry::Value> current = key.get_value(value.name);
  if (current.ok() && *current == wanted) return false;
  if (!current.ok() && system_error_code(current.error()) != kErrorFileNotFound) return std::move(current).error();
  QN_CHECK(key.set_value(value.name, wanted));
  return true;
}

}  // namespace

Result<SchemeRegistration> register_url_scheme(const UrlSchemeHandler& handler) {
  // The same class the installers write per machine; the user's own one
  // comes first where both exist.
  const std::string key = "Software\\Classes\\" + handler.scheme;
  const std::string program = windows_impl::narrow(handler.program.native());
  const ClassValue values[] = {
      {key, "", "URL:" + handler.name},
      {key, "URL Protocol", ""},
      {key + "\\shell\\open\\command", "", fmt::format("\"{}\" \"%1\"", program)},
  };
  bool written = false;
  for (const ClassValue& value : values) {
    Result<bool> set = ensure_text(value);
    if (!set.ok()) {
      const std::string shown = value.name.empty() ? "(default)" : std::string(value.name);
      return std::move(set).error().context(fmt::format("failed to write HKEY_CURRENT_USER\\{} {}", value.key, shown));
    }
    written = written || *set;
  }
  return written ? SchemeRegistration::Written : SchemeRegistration::AlreadyCurrent;
}

}  // namespace platform
