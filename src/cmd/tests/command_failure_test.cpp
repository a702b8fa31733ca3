/*
 * Pins the code, detail and operation that a CommandFailure gets from each way of building it.
 * Plain and layered errors go through the builders, and the results are compared mostly as JSON
 * text, which also fixes the key order and the absence of unset keys. Layered errors show which
 * builders keep the outermost message and which keep the whole chain. Errors with a system proxy
 * failure inside show when that failure's own code replaces the caller's.
 */
#include <gtest/gtest.h>

#include "cmd/command_failure.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "json/decode.hpp"
#include "record/codecs.hpp"

namespace cmd {
namespace {

using proxy_control::SysproxyFailure;
using K = proxy_control::SysproxyFailureKind;

// Each context call wraps the error in a new outer message. The last one added is therefore the
// short text, and the full chain reads from it down to "connection refused".
Error three_levels() {
  Error e("connection refused");
  e.context("failed to download the subscription");
  e.context("failed to update profile p1");
  return e;
}

TEST(CommandFailureTest, KeysInOrderAndAbsentOnesLeftOut) {
  EXPECT_EQ(json::to_text(CommandFailure::from_display("x")), R"({"detail":"x"})");
  EXPECT_EQ(json::to_text(CommandFailure::coded_str("PROFILE_READ_FAILED", "y")),
            R"({"code":"PROFILE_READ_FAILED","detail":"y"})");
  // The operation is set by hand because coded_str fills in the code and the detail alone. In the
  // JSON it comes after the detail.
  CommandFailure with_operation = CommandFailure::coded_str("SYSPROXY_GUARD_STOPPED", "z");
  with_operation.operation = notification::FailedOperation::SystemProxyGuard;
  EXPECT_EQ(json::to_text(with_operation),
            R"({"code":"SYSPROXY_GUARD_STOPPED","detail":"z","operation":"systemProxyGuard"})");
}

TEST(CommandFailureTest, ShortVersusFullText) {
  const Error e = three_levels();
  // The general-error builder keeps the outermost of the three messages and drops the two causes
  // beneath it.
  EXPECT_EQ(json::to_text(CommandFailure::coded_general_error("PROFILE_UPDATE_FAILED", e)),
            R"({"code":"PROFILE_UPDATE_FAILED","detail":"failed to update profile p1"})");
  // Passing chain() hands over the joined text, so all three messages reach the detail, separated
  // by ": ".
  EXPECT_EQ(json::to_text(CommandFailure::coded_fmt("PROFILE_UPDATE_FAILED", e.chain())),
            R"({"code":"PROFILE_UPDATE_FAILED","detail":"failed to update profile p1: failed to download the )"
            R"(subscription: connection refused"})");
  EXPECT_EQ(json::to_text(CommandFailure::from_general_error(e)), R"({"detail":"failed to update profile p1"})");
  // An error without added context has one message, which is then the whole detail.
  const Result<int> text_error = Error("the file field is null");
  EXPECT_EQ(json::to_text(*coded_failure_of(text_error, "PROFILE_OPEN_FAILED")),
            R"({"code":"PROFILE_OPEN_FAILED","detail":"the file field is null"})");
  // A successful result gives an empty optional, so a caller can test the return value to learn
  // whether there is anything to report.
  EXPECT_FALSE(coded_failure_of(Result<int>(1), "PROFILE_OPEN_FAILED").has_value());
}

TEST(CommandFailureTest, ASysproxyFailureWinsOverTheDefaultCode) {
  // The proxy failure sits beneath two context messages, so its code is found only if the lookup
  // goes past the outer layers.
  Error e = proxy_control::sysproxy_error({K::CoreNotReady, {}});
  e.context("cannot apply system proxy before core readiness");
  e.context("failed to restart the core");
  const std::string detail =
      "failed to restart the core: cannot apply system proxy before core readiness: the core is not ready, so the "
      "system proxy was not enabled";
  // CORE_RESTART_FAILED is the fallback here and must not appear: the code comes from the proxy
  // failure, while the detail still holds the full chain with both contexts.
  EXPECT_EQ(json::to_text(CommandFailure::from_error_coded(e, "CORE_RESTART_FAILED")),
            R"({"code":"SYSPROXY_CORE_NOT_READY","detail":")" + detail + "\"}");
  EXPECT_EQ(json::to_text(CommandFailure::from_error(e)),
            R"({"code":"SYSPROXY_CORE_NOT_READY","detail":")" + detail + "\"}");
  // Without a proxy failure in the chain, from_error leaves the code out, whereas from_error_coded
  // below uses the code it was given.
  EXPECT_EQ(json::to_text(CommandFailure::from_error(three_levels())),
            R"({"detail":"failed to update profile p1: failed to download the subscription: connection refused"})");
  EXPECT_EQ(json::to_text(CommandFailure::from_error_coded(three_levels(), "CORE_RESTART_FAILED")),
            R"({"code":"CORE_RESTART_FAILED","detail":"failed to update profile p1: failed to download the )"
            R"(subscription: connection refused"})");
}

TEST(CommandFailureTest, TheCodeDependsOnTheKindAlone) {
  struct Case {
    SysproxyFailure failure;
    const char* code;
    const char* display;
  };
  // The two DirectFallback rows differ in their text alone and share one code. That text shows up
  // in the display part of the detail, so changing it must not change the code.
  for (const Case& c : std::vector<Case>{
           {{K::PrivilegeRequired, {}},
            "SYSPROXY_PRIVILEGE_REQUIRED",
            "system proxy write requires elevated privileges"},
           {{K::DirectFallback, "timeout"},
            "SYSPROXY_DIRECT_FALLBACK",
            "system proxy failed and fell back to direct: timeout"},
           {{K::DirectFallback, "other"},
            "SYSPROXY_DIRECT_FALLBACK",
            "system proxy failed and fell back to direct: other"},
           {{K::SidecarWhileServiceReady, {}},
            "SYSPROXY_SIDECAR_WHILE_SERVICE_READY",
            "system proxy write was refused locally while the service was ready"},
           {{K::GuardStopped, "3 failures"},
            "SYSPROXY_GUARD_STOPPED",
            "system proxy guard stopped after repeated failures: 3 failures"},
           {{K::CoreNotReady, {}},
            "SYSPROXY_CORE_NOT_READY",
            "the core is not ready, so the system proxy was not enabled"},
           {{K::SystemCallFailed, {}},
            "SYSPROXY_SYSTEM_CALL_FAILED",
            "a Windows system call failed while writing the system proxy"},
       }) {
    // The failure is laid over a lower error, so the detail is the display text followed by that
    // error, for example "system proxy failed and fell back to direct: timeout: os error 5".
    const Error layered = proxy_control::layer_sysproxy_failure(Error("os error 5"), c.failure);
    // The fallback code belongs to none of the rows, so a kind without a code of its own would
    // show up as SERVICE_INSTALL_FAILED.
    const CommandFailure f = CommandFailure::from_error_coded(layered, "SERVICE_INSTALL_FAILED");
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.detail, std::string(c.display) + ": os error 5");
    EXPECT_FALSE(f.operation.has_value());
  }
}

TEST(CommandFailureTest, ValidationTexts) {
  using validate::ValidationOutcome;
  using validate::ValidationSkipReason;
  struct Case {
    ValidationOutcome outcome;
    const char* detail;
  };
  // Every outcome has a text, even the valid one, so the builder can be given any of these. An
  // invalid outcome passes its own message through unchanged, and the others get a fixed sentence.
  for (const Case& c : std::vector<Case>{
           {ValidationOutcome::valid(), "configuration is valid"},
           {ValidationOutcome::invalid_with_kind(validate::ValidationErrorKind::YamlSyntax, "bad indent at line 3"),
            "bad indent at line 3"},
           {ValidationOutcome::skipped(ValidationSkipReason::Exiting),
            "Configuration validation skipped: application is exiting"},
           {ValidationOutcome::skipped(ValidationSkipReason::Debounced), "Configuration validation skipped: debounced"},
           {ValidationOutcome::busy(), "Configuration validation is already running"},
       }) {
    const CommandFailure f = CommandFailure::coded_validation("PROFILE_DELETE_FAILED", c.outcome);
    EXPECT_EQ(f.code, "PROFILE_DELETE_FAILED");
    EXPECT_EQ(f.detail, c.detail);
  }
}

}  // namespace
}  // namespace cmd
