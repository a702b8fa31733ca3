/*
 * Checks how the clash settings are read, repaired, patched and saved. The first tests parse short
 * YAML texts and call the value readers directly, without a file. The later ones put a config.yaml
 * in the fixture's home directory, load it through the runtime, and then compare the record, the
 * log lines and the directory listing. Together they pin the rule that a bad value or file gives
 * way to the template while the user's own text stays on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "config/clash/clash.hpp"
#include "config/tests/config_test_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "record/record.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace {

using config_testing::ConfigTest;

// A parse failure is reported together with the text, which tells the reader which row of a table
// broke.
yaml::Mapping mapping_of(std::string_view text) {
  auto value = yaml::parse(text);
  QN_EXPECT_OK(value) << text;
  return std::move(value->as_mapping());
}

// Gives the keys in the order the mapping stores them, so comparing the result with a list checks
// order as well as presence.
std::vector<std::string> keys_of(const yaml::Mapping& m) {
  std::vector<std::string> out;
  for (const auto& entry : m) out.emplace_back(entry.key().as_str());
  return out;
}

TEST(ClashTemplateTest, TemplateKeysValuesAndOrder) {
  platform::set_environment_variable("XDG_DATA_HOME", "/nonexistent-quenor");
  const IClashTemp tmpl = IClashTemp::default_template();
  EXPECT_EQ(keys_of(tmpl.mapping),
            (std::vector<std::string>{"mixed-port", "socks-port", "port", "log-level", "allow-lan", "ipv6", "mode",
                                      "external-controller", "external-controller-pipe", "tun", "secret",
                                      "external-controller-cors", "unified-delay"}));
  auto text = yaml::emit(yaml::YamlValue(tmpl.mapping));
  QN_ASSERT_OK(text);
  // One unbroken excerpt from tun to the cors block pins the nested values and also the order of
  // these neighbouring keys in the emitted text.
  EXPECT_NE(text->find("tun:\n  enable: false\n  stack: mips\n  auto-route: true\n  strict-route: false\n"
                       "  auto-detect-interface: true\n  dns-hijack:\n  - any:53\nsecret: put-a-token-now\n"
                       "external-controller-cors:\n  allow-private-network: true\n  allow-origins:\n"),
            std::string::npos)
      << *text;
  // Only the fixed prefix and the total length are checked: the name must start with the prefix
  // and carry exactly 64 more characters, whose value is left open.
  const std::string pipe(tmpl.mapping.find("external-controller-pipe")->as_str());
  EXPECT_EQ(pipe.rfind("\\\\.\\pipe\\kestrin-mihomo-sidecar-release-", 0), 0u) << pipe;
  EXPECT_EQ(pipe.size(), std::string_view("\\\\.\\pipe\\kestrin-mihomo-sidecar-release-").size() + 64);
}

// A port may be a number or a text of digits with an optional plus sign and leading zeros, so
// '+7890' and '07890' both give 7890. A minus sign, a fraction, a space, a lone sign or an empty
// text gives the fallback 7897, as do a float, a boolean, a missing key, zero and 70000. The row
// with 65535 holds the upper bound in place.
TEST(ClashValuesTest, PortsReadByTheirRule) {
  const std::pair<std::string_view, std::uint16_t> cases[] = {
      {"mixed-port: '7890'", 7890},   {"mixed-port: '+7890'", 7890}, {"mixed-port: '07890'", 7890},
      {"mixed-port: 7890", 7890},     {"mixed-port: '-7890'", 7897}, {"mixed-port: '7890.0'", 7897},
      {"mixed-port: ' 7890'", 7897},  {"mixed-port: 0", 7897},       {"mixed-port: 70000", 7897},
      {"mixed-port: true", 7897},     {"mixed-port: -1", 7897},      {"mixed-port: 7890.0", 7897},
      {"mixed-port: ''", 7897},       {"mixed-port: '+'", 7897},     {"other: 1", 7897},
      {"mixed-port: '65535'", 65535},
  };
  for (const auto& [text, port] : cases) {
    EXPECT_EQ(IClashTemp::read_port(mapping_of(text), "mixed-port", 7897), port) << text;
  }
}

TEST(ClashValuesTest, ControllerAddressIsAlwaysASocketAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"external-controller: ':9090'", "127.0.0.1:9090"},
      {"external-controller: '  127.0.0.1:9090 '", "127.0.0.1:9090"},
      {"external-controller: 'localhost:9090'", "127.0.0.1:9097"},
      {"external-controller: ''", "127.0.0.1:9097"},
      {"external-controller: '[0:0:0:0:0:0:0:1]:9090'", "[::1]:9090"},
      {"external-controller: '0.0.0.0:9097'", "0.0.0.0:9097"},
      {"external-controller: 9090", "127.0.0.1:9097"},
      {"external-controller: '127.0.0.1:70000'", "127.0.0.1:9097"},
      {"other: 1", "127.0.0.1:9097"},
  };
  for (const auto& [text, server] : cases) EXPECT_EQ(IClashTemp::guard_server_ctrl(mapping_of(text)), server) << text;
}

TEST(ClashValuesTest, ClientInformationForTheFrontEnd) {
  IClashTemp record{mapping_of("external-controller: 0.0.0.0:9097\nsecret: 12345\nmixed-port: '7000'\n")};
  EXPECT_EQ(json::to_text(IClashTemp::get_client_info(record)),
            R"({"mixed_port":7000,"socks_port":7898,"port":7899,"server":"127.0.0.1:9097","secret":"12345"})");
  record = IClashTemp{mapping_of("external-controller: '[::]:9097'\nsecret: null\n")};
  EXPECT_EQ(json::to_text(IClashTemp::get_client_info(record)),
            R"({"mixed_port":7897,"socks_port":7898,"port":7899,"server":"127.0.0.1:9097","secret":null})");
  // Scalars are treated differently by key: a boolean secret is turned into text, while a mode
  // that is not text counts as absent.
  record = IClashTemp{mapping_of("secret: true\nmode: 5\n")};
  EXPECT_EQ(IClashTemp::get_client_info(record).secret, std::optional<std::string>("true"));
  EXPECT_EQ(IClashTemp::get_mode(record), std::nullopt);
  record = IClashTemp{mapping_of("mode: global\n")};
  EXPECT_EQ(IClashTemp::get_mode(record), std::optional<std::string>("global"));
  EXPECT_EQ(IClashTemp::get_client_info(record).secret, std::nullopt);
}

TEST(ClashValuesTest, PatchIsOneLevelDeep) {
  IClashTemp record{mapping_of("tun:\n  enable: false\n  stack: mips\nmode: rule\nx-custom: [1]\n")};
  IClashTemp::patch_config(record, mapping_of("tun:\n  enable: true\nmode: global\nnew-key: 1\n"));
  EXPECT_EQ(keys_of(record.mapping), (std::vector<std::string>{"tun", "mode", "x-custom", "new-key"}));
  EXPECT_EQ(*yaml::emit(yaml::YamlValue(record.mapping)),
            "tun:\n  enable: true\nmode: global\nx-custom:\n- 1\nnew-key: 1\n");
}

// Each load reads config.yaml anew from the test's home directory, so a test can rewrite the file
// and load again.
class ClashFileTest : public ConfigTest {
 protected:
  IClashTemp load() {
    return run([]() -> runtime::Task<IClashTemp> { co_return co_await IClashTemp::load(); });
  }
  std::filesystem::path file() const { return home / "config.yaml"; }
};

TEST_F(ClashFileTest, MissingFileGivesTheTemplate) {
  EXPECT_EQ(load(), IClashTemp::default_template());
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "ERROR [Config] failed to load clash config, using template: file not found \"" + file().string() + "\"");
}

// Loading keeps the user's keys in their written order, unknown ones included, and appends the
// template's missing keys in template order. The text '7000' is stored as a 16-bit number, so a
// later save writes it without quotes. None of this counts as a problem, hence the empty log.
TEST_F(ClashFileTest, AStagedFileKeepsItsKeysFirstAndGetsTheRestFromTheTemplate) {
  write_file(file(), "mode: global\nallow-lan: true\nmixed-port: '7000'\nx-unknown: {a: 1}\n");
  const IClashTemp loaded = load();
  EXPECT_EQ(keys_of(loaded.mapping),
            (std::vector<std::string>{"mode", "allow-lan", "mixed-port", "x-unknown", "socks-port", "port", "log-level",
                                      "ipv6", "external-controller", "external-controller-pipe", "tun", "secret",
                                      "external-controller-cors", "unified-delay"}));
  EXPECT_EQ(*loaded.mapping.find("mixed-port"), yaml::YamlValue(std::uint16_t{7000}));
  EXPECT_EQ(loaded.mapping.find("mode")->as_str(), "global");
  EXPECT_TRUE(log_lines().empty());
}

// An empty or missing secret takes the template's value, but an explicit null is the user's choice
// and survives the load. The client information then reports no secret at all.
TEST_F(ClashFileTest, SecretRules) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"secret: ''\n", "put-a-token-now"},
      {"mode: rule\n", "put-a-token-now"},
      {"secret: my-token\n", "my-token"},
      {"secret: null\n", std::nullopt},
  };
  for (const auto& [text, secret] : cases) {
    write_file(file(), text);
    const IClashTemp loaded = load();
    const yaml::YamlValue* stored = loaded.mapping.find("secret");
    // This has to stop the test on failure, because the lines below dereference the pointer.
    ASSERT_NE(stored, nullptr) << text;
    if (secret) {
      EXPECT_EQ(stored->as_str(), *secret) << text;
    } else {
      EXPECT_TRUE(stored->is_null()) << text;
      EXPECT_EQ(IClashTemp::get_client_info(loaded).secret, std::nullopt);
    }
  }
}

TEST_F(ClashFileTest, ATextThatIsNotYamlGivesTheTemplateAndStaysOnDisk) {
  write_file(file(), "mode: [rule\n");
  EXPECT_EQ(load(), IClashTemp::default_template());
  const auto lines = log_lines();
  // The parser's own detail follows the fixed prefix, so lines are matched by how they start.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind(
                                       "ERROR [Config] failed to load clash config, using template: "
                                       "YAML syntax error: ",
                                       0) == 0;
                          }),
            1);
  EXPECT_EQ(read_file(file()), "mode: [rule\n");
  auto names = home_names();
  ASSERT_EQ(names.size(), 2u);
  // Index 1 relies on the copy being listed after config.yaml, whose name is the shorter prefix of
  // its own.
  EXPECT_EQ(names[1].rfind("config.yaml.unreadable-", 0), 0u);
  EXPECT_EQ(read_file(home / names[1]), "mode: [rule\n");
}

TEST_F(ClashFileTest, PortsOfTheWrongKindGiveTheDefaultsAndTheFileIsKeptAsideBeforeASave) {
  const std::string written = "# mine\nmixed-port: 'abc'\nport: 70000\nsocks-port: [1, 2]\nmode: global\n";
  write_file(file(), written);
  const IClashTemp loaded = load();
  EXPECT_EQ(IClashTemp::get_mixed_port(loaded), 7897);
  // The fallback passed here is 0, so getting 7899 and 7898 shows that loading itself put the
  // defaults into the mapping. With 7899 as the fallback the check would pass even if the bad
  // value were still there.
  EXPECT_EQ(IClashTemp::read_port(loaded.mapping, "port", 0), 7899);
  EXPECT_EQ(IClashTemp::read_port(loaded.mapping, "socks-port", 0), 7898);
  // The message names the ports in the template's order, not in the order of the file, where port
  // comes before socks-port.
  EXPECT_THAT(log_lines(), ::testing::Contains("WARN [Config] the clash config holds no usable port for mixed-port, "
                                               "socks-port, port; using the defaults"));
  QN_ASSERT_OK(run([&]() -> runtime::Task<Status> { co_return co_await IClashTemp::save_config(loaded); }));
  auto names = home_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].rfind("config.yaml.unreadable-", 0), 0u);
  // The copy must match byte for byte, since the user's comment and the unusable values do not
  // survive in the rewritten file.
  EXPECT_EQ(read_file(home / names[1]), written);
  EXPECT_NE(read_file(file()), written);

  // Usable ports, as numbers or texts, keep the file as it is.
  write_file(file(), "mixed-port: '7000'\nport: 7001\n");
  // With the earlier copy out of the way, a single name left in the directory means that this load
  // made no new one.
  std::filesystem::remove(home / names[1]);
  load();
  EXPECT_EQ(home_names().size(), 1u);
}

// The text is valid YAML here, but its root is a sequence, so there are no keys to keep.
TEST_F(ClashFileTest, NotAMappingGivesTheTemplate) {
  write_file(file(), "- a\n");
  EXPECT_EQ(load(), IClashTemp::default_template());
}

TEST_F(ClashFileTest, SavedFileHasItsHeaderAndKeepsUnknownKeys) {
  IClashTemp record = IClashTemp::default_template();
  IClashTemp::patch_config(record, mapping_of("x-unknown: {keep: me}\n"));
  auto saved = run([&]() -> runtime::Task<Status> { co_return co_await IClashTemp::save_config(record); });
  QN_ASSERT_OK(saved);
  const std::string text = read_file(file());
  EXPECT_EQ(text.rfind("# Generated by Tarnwell\n\nmixed-port: 7897\n", 0), 0u) << text;
  EXPECT_NE(text.find("x-unknown:\n  keep: me\n"), std::string::npos);
  // Loading the saved file must give an equal record: the header is only a comment, and no
  // template value may displace what was saved.
  EXPECT_EQ(load(), record);
}

}  // namespace
