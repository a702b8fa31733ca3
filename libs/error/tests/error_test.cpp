/*
 * Pins down what callers rely on in Error and Result: message order, payload lookup, kept system
 * codes, propagation and moving values out. parse_port, doubled_port and check_port call one
 * another in three levels, so a single empty input passes through QN_TRY and QN_CHECK and gathers
 * one message at each level.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "error/result.hpp"
#include "error/testing/result_assertions.hpp"

namespace {

struct BusyLayer {
  std::string layer;
};
// An empty type is enough for a payload whose presence is the whole information.
struct Transient {};

Result<int> parse_port(const std::string& text) {
  if (text.empty()) return Error("empty port");
  return std::stoi(text);
}

Result<int> doubled_port(const std::string& text) {
  // context() is applied before QN_TRY tests the result, and leaves a success as it is.
  QN_TRY(int port, parse_port(text).context("failed to read port"));
  return port * 2;
}

Status check_port(const std::string& text) {
  QN_CHECK(doubled_port(text).context("failed to check port"));
  // The empty braces make a default Status, which is a success.
  return {};
}

TEST(ErrorTest, ChainReadsOutermostFirst) {
  Error e = Error("file not found").context("failed to read config").context("failed to start");
  EXPECT_EQ(e.message(), "failed to start");
  EXPECT_EQ(e.root_message(), "file not found");
  EXPECT_EQ(e.chain(), "failed to start: failed to read config: file not found");
  EXPECT_EQ(fmt::format("{}", e), "failed to start");
  EXPECT_EQ(fmt::format("{:#}", e), "failed to start: failed to read config: file not found");
}

TEST(ErrorTest, PayloadsAreFoundThroughTheWholeChain) {
  Error e = Error("layer busy").with(BusyLayer{"profiles"}).context("failed to switch profile");
  ASSERT_NE(e.find<BusyLayer>(), nullptr);
  EXPECT_EQ(e.find<BusyLayer>()->layer, "profiles");
  EXPECT_FALSE(e.is<Transient>());
  // with() returns a reference to e and moves nothing out of it, so e can still be read below.
  std::move(e).with(Transient{});
  EXPECT_TRUE(e.is<Transient>());
}

TEST(ErrorTest, OsErrorKeepsItsCode) {
  Error e = Error::from_os(ENOENT, "failed to open kestrin.yaml");
  EXPECT_EQ(e.os_code(), ENOENT);
  // The wording comes from the platform's strerror, and 2 is the value of ENOENT.
  EXPECT_EQ(e.chain(), "failed to open kestrin.yaml: No such file or directory (os error 2)");
  EXPECT_FALSE(Error("plain").os_code().has_value());
  // The code is not looked up as errno here; the given text appears unchanged beside it.
  Error system = Error::from_os_text(183, "Cannot create a file when that file already exists.", "failed to move");
  EXPECT_EQ(system.os_code(), 183);
  EXPECT_EQ(system.chain(), "failed to move: Cannot create a file when that file already exists. (os error 183)");
}

TEST(ResultTest, PropagationAddsContextOnlyOnFailure) {
  auto good = doubled_port("7897");
  QN_ASSERT_OK(good);
  // 7897 is parsed and doubled to 15794.
  EXPECT_EQ(*good, 15794);

  auto bad = check_port("");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().chain(), "failed to check port: failed to read port: empty port");
  QN_EXPECT_OK(check_port("1"));
}

TEST(ResultTest, ValueOrAndMoveOut) {
  Result<std::string> missing = Error("gone");
  EXPECT_EQ(missing.value_or("fallback"), "fallback");
  Result<std::string> present = std::string("kept");
  // Only an rvalue Result gives its value up for moving, hence the std::move before value().
  std::string moved = std::move(present).value();
  EXPECT_EQ(moved, "kept");
}

// Asking a success for its error is a bug in the caller, with or without a value.
#ifndef NDEBUG
TEST(ResultDeathTest, ErrorOfASuccessAsserts) {
  // The pattern is a regular expression, so the parentheses are escaped. Calls on temporaries take
  // the && overload of error().
  EXPECT_DEATH((void)Result<int>(1).error(), "error\\(\\) of a successful Result");
  EXPECT_DEATH((void)Status().error(), "error\\(\\) of a successful Result");
}
#endif

}  // namespace
