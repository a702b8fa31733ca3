/*
 * Checks that signal_name turns Linux signal numbers into their usual names, and gives an empty
 * string for 0, -1 and 1000.
 */
#include <gtest/gtest.h>

#include "platform/signal_name.hpp"

namespace platform {
namespace {

TEST(SignalNameTest, NamesTheSignalsThatEndProcesses) {
  struct Case {
    std::int32_t signal;
    const char* name;
  };
  for (const Case& c : {Case{9, "SIGKILL"}, Case{15, "SIGTERM"}, Case{6, "SIGABRT"}, Case{11, "SIGSEGV"},
                        Case{1, "SIGHUP"}, Case{0, ""}, Case{-1, ""}, Case{1000, ""}}) {
    EXPECT_EQ(signal_name(c.signal), c.name) << c.signal;
  }
}

}  // namespace
}  // namespace platform
