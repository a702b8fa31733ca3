// Text forms the core's readers key on: log lines and JSON reply bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <boost/json/object.hpp>

#include "mihomo_standin/json_text.hpp"
#include "mihomo_standin/log.hpp"

namespace standin {
namespace {

// Checks that a message of only letters, digits and punctuation such as / . _ - @ ^ + stays bare,
// while a space, quote, newline, tab or backslash puts it in quotes. Inside the quotes, control
// characters are escaped and non-ASCII text is kept as it is.
TEST(StandinLogFormatTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string message;
    std::string shown;
  };
  for (const Case& c :
       {Case{"Mihomo/1.0_a-b.c@d^e+f", "Mihomo/1.0_a-b.c@d^e+f"},
        Case{"Mihomo shutting down", "\"Mihomo shutting down\""},
        Case{"say \"hi\"\n\tand \\ go", "\"say \\\"hi\\\"\\n\\tand \\\\ go\""}, Case{"节点 ok", "\"节点 ok\""}}) {
    // The line ends in a newline, which is cut off before the regex match and then checked
    // together with the message by EndsWith.
    std::string line = format_log_line({Level::warning, c.message, Clock::now()});
    // std::regex: GoogleTest's own matcher knows only a simple syntax on Windows.
    EXPECT_TRUE(std::regex_match(
        line.substr(0, line.size() - 1),
        std::regex(
            R"re(time="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{9}(Z|[+-][0-9]{2}:[0-9]{2})" level=warning msg=.*)re")))
        << line;
    EXPECT_THAT(line, ::testing::EndsWith(" msg=" + c.shown + "\n")) << c.message;
  }
}

TEST(StandinLogFormatTest, SilentShowsNothingButSubscribersStillHearEverything) {
  Log log;
  log.set_level(Level::silent);
  std::vector<std::string> heard;
  int id = log.subscribe([&](const LogEvent& event) { heard.push_back(event.message); });
  // Capture has to start before the first log call, or text written earlier would be missed.
  testing::internal::CaptureStdout();
  log.debug("quiet");
  log.error("loud");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(heard, (std::vector<std::string>{"quiet", "loud"}));
  // The callback refers to heard, which is destroyed before log, so the subscription is ended
  // first.
  log.unsubscribe(id);
}

TEST(StandinJsonTextTest, EscapesHtmlCharactersAndEndsWithNewline) {
  EXPECT_EQ(json_text(boost::json::object{{"message", "<a & b>"}}), "{\"message\":\"\\u003ca \\u0026 b\\u003e\"}\n");
  EXPECT_EQ(message_body("Timeout"), "{\"message\":\"Timeout\"}\n");
}

}  // namespace
}  // namespace standin
