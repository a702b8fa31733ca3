/*
 * Checks that the fallback configuration is the built-in template with only the user's three ports
 * laid over it.
 */
#include "core/manager/fallback_template.hpp"

#include <gtest/gtest.h>

#include "yaml/reader.hpp"

namespace runtime_file {
namespace {

// The text must parse to a mapping, as the result is used unchecked.
yaml::Mapping mapping(std::string_view text) { return std::move(yaml::parse(text)->as_mapping()); }

TEST(FallbackTemplateTest, TheBuiltInTemplateRunsOnTheUsersPorts) {
  struct Case {
    std::string user;  // config.yaml as loaded
    std::uint16_t mixed, socks, port;
  };
  // A quoted '7111' still counts as a port, while 0 or a missing key gives the default. Odd values
  // under secret, mode or log-level must leave no trace.
  const Case cases[] = {
      {"mixed-port: 7111\nsocks-port: 7112\nport: 7113\nsecret: {a: b}\nmode: [x]\n", 7111, 7112, 7113},
      {"mixed-port: '7111'\nsocks-port: 0\nsecret: [a]\n", 7111, IClashTemp::kDefaultSocksPort,
       IClashTemp::kDefaultPort},
      {"log-level: {a: b}\n", IClashTemp::kDefaultMixedPort, IClashTemp::kDefaultSocksPort, IClashTemp::kDefaultPort},
  };
  for (const Case& c : cases) {
    yaml::Mapping expected = IClashTemp::default_template().mapping;
    expected.insert("mixed-port", c.mixed);
    expected.insert("socks-port", c.socks);
    expected.insert("port", c.port);
    EXPECT_EQ(fallback_config(IClashTemp{mapping(c.user)}), expected) << c.user;
  }
}

}  // namespace
}  // namespace runtime_file
