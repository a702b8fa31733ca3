#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/webview2_abi.hpp"

// What a window does about its webview's troubles, apart from the COM glue
// that meets them:
//   ProcessFailureResponse response = process_failure_response(kind);
//   if (response.action == ProcessFailureAction::RecreateWebview) ...
namespace platform::webview2 {

enum class ProcessFailureAction {
  // The browser process is gone and with it every webview of the
  // environment: a reload cannot work, the environment and the controller
  // are made again.
  RecreateWebview,
  // The page's render process ended: its page is blank until reloaded.
  ReloadPage,
  // Raised again and again while a page is busy; reloading would lose it.
  LogOnly,
  // GPU, utility and helper processes come back by themselves.
  Nothing,
};

struct ProcessFailureResponse {
  ProcessFailureAction action = ProcessFailureAction::Nothing;
  // How the page's process ended, for the window's listeners and the log.
  std::string reason;
};

// The response to a ProcessFailed event of `kind` (kinds this build does
// not know are logged only).
ProcessFailureResponse process_failure_response(std::int32_t kind);

// The failure a completed navigation of the app's page reports, or none:
// one that failed for any cause but being overtaken by another navigation.
std::optional<std::string> navigation_failure(bool succeeded, std::int32_t web_error_status);

}  // namespace platform::webview2
