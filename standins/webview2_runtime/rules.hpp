#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// WebView2's documented rules, checked as the client calls: each broken one
// is written to stderr with its rule, kept for the test exports and, with
// QUENOR_TEST_WEBVIEW2_RULES=<file>, appended to that file as one line.
//   rules::on_thread(creator, "ICoreWebView2::Navigate");
//   rules::broken(rules::kTokenRule, "remove_NavigationStarting of token 7");
namespace webview2_standin::rules {

inline constexpr std::string_view kThreadRule = "objects are used on the thread that created the environment";
inline constexpr std::string_view kTokenRule = "an event token is removed once, after it was added";
inline constexpr std::string_view kReleaseRule =
    "every object handed out is released once the controllers are closed and the environment is released";
inline constexpr std::string_view kClosedRule = "a closed controller's webview is not used";
inline constexpr std::string_view kImplementedRule = "the client calls only what the stand-in implements";

void broken(std::string_view rule, std::string_view detail);
// Checks that the calling thread is `creator`; `method` names the call.
void on_thread(DWORD creator, std::string_view method);
// Every broken rule so far, one a line.
std::string all_broken();

}  // namespace webview2_standin::rules
