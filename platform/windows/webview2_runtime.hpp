#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/windows/com_object.hpp"

// Finding the installed WebView2 runtime and creating its environment
// without the loader library: the EdgeUpdate keys name the runtime's
// folder, whose embedded-browser DLL exports the environment's creation.
//   QN_TRY(auto runtime, find_runtime(system_runtime_sources()));
//   QN_CHECK(create_environment(runtime, data_dir, options.get(), handler.get()));
namespace platform::webview2 {

// The start-up failure's text when no runtime is found.
inline constexpr char kRuntimeMissing[] =
    "the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime and start Quenor again";

// The oldest runtime taken: the app's scheme needs the environment options'
// custom scheme registrations, which older runtimes ignore.
inline constexpr char kOldestRuntime[] = "110.0.1587.40";

// Where the lookup reads: the two hives (tests hand keys of their own) and
// a fixed-version runtime's folder, which takes the place of the search.
struct RuntimeSources {
  HKEY user = HKEY_CURRENT_USER;
  HKEY machine = HKEY_LOCAL_MACHINE;
  std::optional<std::filesystem::path> fixed_folder;
};
// The system's: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names a fixed-version
// runtime when it is set.
RuntimeSources system_runtime_sources();

struct RuntimeLocation {
  std::filesystem::path dll;  // ...\EBWebView\<arch>\EmbeddedBrowserWebView.dll
  std::string version;        // "123.0.2420.47"; empty for a fixed-version runtime
  bool fixed_version = false;
};

// The newest channel first found of stable, beta, dev, canary: each
// channel's ClientState key, the user's before the machine's. Fails with
// kRuntimeMissing, saying what was found, when none holds a runtime of at
// least kOldestRuntime whose DLL is there.
Result<RuntimeLocation> find_runtime(const RuntimeSources& sources);

// A runtime's version ("123.0.2420.47", a channel's name after a space
// allowed) against kOldestRuntime: "runtime {} is older than
// 110.0.1587.40" below it. A fixed-version folder names no version, so its
// environment's browser version is checked once made.
Status check_runtime_version(std::string_view version);

// Whether the documented detection sees a runtime: a Clients key of the
// stable channel with a "pv" above 0.0.0.0 (the installer reads the same).
bool runtime_registered(const RuntimeSources& sources);

// Loads the runtime's DLL (kept loaded for the process) and starts the
// environment's creation; `done` runs on the calling thread's message loop.
Status create_environment(const RuntimeLocation& runtime, const std::filesystem::path& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace platform::webview2
