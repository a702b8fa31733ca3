#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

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
// least 86.0.616.0 whose DLL is there.
Result<RuntimeLocation> find_runtime(const RuntimeSources& sources);

// Whether the documented detection sees a runtime: a Clients key of the
// stable channel with a "pv" above 0.0.0.0 (the installer reads the same).
bool runtime_registered(const RuntimeSources& sources);

// Loads the runtime's DLL (kept loaded for the process) and starts the
// environment's creation; `done` runs on the calling thread's message loop.
Status create_environment(const RuntimeLocation& runtime, const std::filesystem::path& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace platform::webview2
