// The browser pages' window model: what each request and state change tells
// the pages and the window's listeners about being on screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <boost/json.hpp>

#include "app/window_model.hpp"
#include "error/testing/result_assertions.hpp"

namespace app_testing {
namespace {

// The steps share one model and run in table order, so each starts from the state the one before
// left. A window counts as visible only while it is both shown and not minimized, and an event is
// expected only when that combined answer changes, not on each request.
TEST(WindowModelTest, VisibilityFollowsShowHideAndMinimize) {
  std::vector<std::string> page_events;
  // Events with other names are dropped here, so a step's list holds visibility payloads alone.
  app::WindowModel model("main", [&](std::string_view event, std::string payload) {
    if (event == "window://visibility") page_events.push_back(payload);
  });
  std::vector<bool> heard;
  model.on_event([&](platform::WindowEvent& event) {
    if (auto* changed = std::get_if<platform::VisibilityChanged>(&event)) heard.push_back(changed->visible);
  });
  const std::string shown = R"({"visible":true})";
  const std::string gone = R"({"visible":false})";
  struct Step {
    std::string what;
    std::function<Status()> act;
    std::vector<std::string> events;  // "window://visibility" payloads, none when unchanged
  };
  // Hidden and minimized are tracked apart: after minimize and hide, unminimize alone still leaves
  // the window off screen and sends nothing, and the following show sends true.
  const Step steps[] = {
      {"show", [&] { return model.show(); }, {shown}},
      {"show again", [&] { return model.show(); }, {}},
      {"minimize", [&] { return model.minimize(); }, {gone}},
      {"hide while minimized", [&] { return model.hide(); }, {}},
      {"unminimize while hidden", [&] { return model.unminimize(); }, {}},
      {"show", [&] { return model.show(); }, {shown}},
      {"set minimized",
       [&] {
         return model.set_state({{"minimized", true}});
       },
       {gone}},
      {"set restored",
       [&] {
         return model.set_state({{"minimized", false}});
       },
       {shown}},
      {"set hidden",
       [&] {
         return model.set_state({{"visible", false}});
       },
       {gone}},
      {"close while hidden", [&] { return model.close(); }, {}},
      {"show", [&] { return model.show(); }, {shown}},
      {"close", [&] { return model.close(); }, {gone}},
  };
  std::vector<bool> expected_heard;
  for (const Step& step : steps) {
    page_events.clear();
    QN_EXPECT_OK(step.act()) << step.what;
    EXPECT_EQ(page_events, step.events) << step.what;
    // The listener's list is never cleared, so its expectation grows over the whole run: the table
    // yields eight changes, alternating from true to false.
    for (const auto& event : step.events) expected_heard.push_back(event == shown);
  }
  EXPECT_EQ(heard, expected_heard);
}

}  // namespace
}  // namespace app_testing
