/*
 * Turns the numbers WebView2 reports for process failures and failed navigations into a decision
 * and a text. Both public functions work from their arguments alone and touch no webview, so the
 * caller has to carry out the action and pass on the reason. A number outside the known values
 * still gets an answer, not an error.
 */
#include "platform/windows/webview2_faults.hpp"

#include <fmt/format.h>

namespace platform::webview2 {
namespace {

// COREWEBVIEW2_WEB_ERROR_STATUS by value, as the log names it.
std::string_view web_error_name(std::int32_t status) {
  // The position in the table is the status value, so entries may be added only at the end: 0 is
  // "unknown error", 13 "host name not resolved", 18 the last.
  static constexpr std::string_view kNames[] = {"unknown error",
                                                "certificate common name is incorrect",
                                                "certificate expired",
                                                "client certificate contains errors",
                                                "certificate revoked",
                                                "certificate is invalid",
                                                "server unreachable",
                                                "timeout",
                                                "invalid server response",
                                                "connection aborted",
                                                "connection reset",
                                                "disconnected",
                                                "cannot connect",
                                                "host name not resolved",
                                                "operation canceled",
                                                "redirect failed",
                                                "unexpected error",
                                                "authentication required",
                                                "proxy authentication required"};
  // A status of -1 or 19 has no entry and reads as entry 0.
  if (status < 0 || static_cast<std::size_t>(status) >= std::size(kNames)) return kNames[0];
  return kNames[status];
}

}  // namespace

// The reasons are sentence endings without a subject, which the code that prints them has to
// supply.
ProcessFailureResponse process_failure_response(std::int32_t kind) {
  switch (kind) {
    case kBrowserProcessExited:
      return {ProcessFailureAction::RecreateWebview, "ended with the webview's browser process"};
    case kRenderProcessExited:
      return {ProcessFailureAction::ReloadPage, "exited"};
    case kRenderProcessUnresponsive:
      return {ProcessFailureAction::LogOnly, "is not responding"};
    case kFrameRenderProcessExited:
      return {ProcessFailureAction::LogOnly, "of a frame exited"};
    case kUtilityProcessExited:
    case kSandboxHelperProcessExited:
    case kGpuProcessExited:
    case kPpapiPluginProcessExited:
    case kPpapiBrokerProcessExited:
      return {ProcessFailureAction::Nothing, ""};
    default:
      // The number stays in the text, since nothing else in the response tells unknown kinds
      // apart.
      return {ProcessFailureAction::LogOnly, fmt::format("reported the end of a process of kind {}", kind)};
  }
}

std::optional<std::string> navigation_failure(bool succeeded, std::int32_t web_error_status) {
  // A navigation overtaken by another arrives with `succeeded` false, so the status must be
  // checked too. On success the status is ignored.
  if (succeeded || web_error_status == kWebErrorOperationCanceled) return std::nullopt;
  return fmt::format("the app's page could not be loaded: {}", web_error_name(web_error_status));
}

}  // namespace platform::webview2
