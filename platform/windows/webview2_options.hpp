#pragma once

#include <string>

#include "platform/windows/com_object.hpp"

// The environment options we hand the runtime: our own object for
// ICoreWebView2EnvironmentOptions and ICoreWebView2EnvironmentOptions4 (two
// interfaces on one object, as the second does not derive from the first),
// carrying the application's scheme as its one custom scheme registration.
//   auto options = make_environment_options({.scheme = L"tarnwell-app", .language = L"en"});
namespace platform::webview2 {

struct EnvironmentSettings {
  std::wstring scheme{};  // registered secure, with an authority ("<scheme>://localhost/...")
  std::wstring language{};
  std::wstring browser_arguments{};
  // The oldest runtime that registers custom schemes (kOldestRuntime).
  std::wstring target_version = L"110.0.1587.40";
};

Com<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings);

// One custom scheme: secure, with an authority component, reachable from
// the scheme's own origin only.
Com<ICoreWebView2CustomSchemeRegistration> make_scheme_registration(std::wstring scheme);

}  // namespace platform::webview2
