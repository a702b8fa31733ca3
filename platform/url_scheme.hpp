#pragma once

#include <filesystem>
#include <string>

#include "error/result.hpp"

// A link scheme registered for the current user, so that opening a link of
// it starts the program with the link as its first argument. On Windows the
// class key HKEY_CURRENT_USER\Software\Classes\<scheme> ("URL:<name>", the
// "URL Protocol" value and shell\open\command); here a desktop entry
// "<scheme>-handler.desktop" in $XDG_DATA_HOME/applications, made the
// default of x-scheme-handler/<scheme> in $XDG_CONFIG_HOME/mimeapps.list.
//
//   Result<SchemeRegistration> done =
//       register_url_scheme({"quenor", "Quenor", *current_exe_path()});
namespace platform {

struct UrlSchemeHandler {
  std::string scheme;  // in lower case, as links compare it
  std::string name;    // the name the desktop shows for the handler
  std::filesystem::path program;
};

enum class SchemeRegistration { Written, AlreadyCurrent };

// Writes only what differs from the registration asked for and leaves every
// other entry of the stores it touches as it was.
Result<SchemeRegistration> register_url_scheme(const UrlSchemeHandler& handler);

}  // namespace platform
