#include "utils/yaml_file.hpp"

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "utils/read_file.hpp"
#include "utils/tests/help_fixture.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace help {
namespace {

using YamlFileTest = HelpFileTest;
namespace fs = std::filesystem;

struct Notice {
  std::string status;
  std::string message;
};

struct Record {
  std::string text;
  bool decoded_encrypted = false;
};

Result<yaml::Mapping> mapping(HelpFileTest& t, const fs::path& path, std::vector<Notice>* notices = nullptr) {
  NoticeSink sink;
  if (notices != nullptr) {
    sink = [notices](std::string_view status, std::string_view message) {
      notices->push_back({std::string(status), std::string(message)});
    };
  }
  return t.run([&]() -> runtime::Task<Result<yaml::Mapping>> { co_return co_await read_mapping(path, sink); });
}

TEST_F(YamlFileTest, MissingFileIsNotFoundForBothReaders) {
  fs::path path = dir / "nothing.yaml";
  EXPECT_EQ(mapping(*this, path).error().message(), "file not found " + quoted(path));
  auto typed = run([&]() -> runtime::Task<Result<Record>> {
    co_return co_await read_yaml<Record>(
        path, [](std::string_view text) -> Result<Record> { return Record{std::string(text)}; });
  });
  EXPECT_EQ(typed.error().message(), "file not found " + quoted(path));
}

TEST_F(YamlFileTest, OnlyAMappingIsAMapping) {
  fs::path path = dir / "profile.yaml";
  for (std::string_view text : {"", "- a\n- b\n", "just text\n"}) {
    write_file(path, text);
    EXPECT_EQ(mapping(*this, path).error().message(), "failed to transform to yaml mapping " + quoted(path)) << text;
  }
}

TEST_F(YamlFileTest, SyntaxErrorIsNoticedAndReturned) {
  fs::path path = dir / "broken.yaml";
  write_file(path, "a: [1, 2\n");
  std::vector<Notice> notices;
  auto result = mapping(*this, path, &notices);
  std::string reader_error =
      "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line "
      "1 column 4";
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "YAML syntax error: " + reader_error);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].status, "config_validate::yaml_syntax_error");
  EXPECT_EQ(notices[0].message, "YAML syntax error in " + path.string() + ": " + reader_error);
}

TEST_F(YamlFileTest, RepeatedKeyIsASyntaxError) {
  fs::path path = dir / "twice.yaml";
  write_file(path, "mode: rule\nmode: global\n");
  EXPECT_EQ(mapping(*this, path).error().message(),
            "YAML syntax error: duplicate entry with key \"mode\" at line 2 column 1");
}

TEST_F(YamlFileTest, NumericShortIdsComeBackAsText) {
  fs::path path = dir / "reality.yaml";
  write_file(path,
             "proxies:\n- name: a\n  reality-opts:\n    short-id: 0123\n- {name: b, reality-opts: "
             "{short-id: 1e10}}\n");
  auto result = mapping(*this, path);
  QN_ASSERT_OK(result) << result.error().message();
  const auto& proxies = result->find("proxies")->as_sequence();
  EXPECT_EQ(*proxies[0].get("reality-opts")->get("short-id"), yaml::YamlValue("0123"));
  EXPECT_EQ(*proxies[1].get("reality-opts")->get("short-id"), yaml::YamlValue("1e10"));
}

TEST_F(YamlFileTest, UnrepairableShortIdStaysANumber) {
  fs::path path = dir / "signed.yaml";
  write_file(path, "short-id: 1e+10\nname: x\n");
  auto result = mapping(*this, path);
  QN_ASSERT_OK(result) << result.error().message();
  EXPECT_EQ(*result->find("short-id"), yaml::YamlValue(1e10));
}

TEST_F(YamlFileTest, MergeKeysAreResolved) {
  fs::path path = dir / "merge.yaml";
  write_file(path, "base: &b {type: select, lazy: true}\ngroup:\n  <<: *b\n  name: g\n");
  auto result = mapping(*this, path);
  QN_ASSERT_OK(result) << result.error().message();
  const auto& group = result->find("group")->as_mapping();
  EXPECT_FALSE(group.contains("<<"));
  EXPECT_EQ(*group.find("type"), yaml::YamlValue("select"));
  EXPECT_EQ(*group.find("lazy"), yaml::YamlValue(true));
  write_file(path, "group:\n  <<: 5\n");
  EXPECT_EQ(mapping(*this, path).error().chain(),
            "failed to apply merge " + quoted(path) +
                ": expected a mapping or list of mappings for merging, but found scalar");
}

TEST_F(YamlFileTest, InvalidUtf8FailsTheRead) {
  fs::path path = dir / "latin1.yaml";
  write_file(path, "name: caf\xE9\n");
  EXPECT_EQ(mapping(*this, path).error().chain(),
            "failed to read the file " + quoted(path) + ": stream did not contain valid UTF-8");
}

TEST_F(YamlFileTest, TypedReadAndSaveRunInsideTheEncryptionScope) {
  fs::path path = dir / "kestrin.yaml";
  Status saved = run([&]() -> runtime::Task<Status> {
    co_return co_await save_yaml(
        path,
        []() -> Result<std::string> {
          return std::string(encrypt::is_encryption_active() ? "scope: on\n" : "scope: off\n");
        },
        "# Tarnwell Config");
  });
  QN_ASSERT_OK(saved);
  EXPECT_EQ(read_file(path), "# Tarnwell Config\n\nscope: on\n");

  auto record = run([&]() -> runtime::Task<Result<Record>> {
    co_return co_await read_yaml<Record>(path, [](std::string_view text) -> Result<Record> {
      return Record{std::string(text), encrypt::is_encryption_active()};
    });
  });
  QN_ASSERT_OK(record);
  EXPECT_TRUE(record->decoded_encrypted);
  EXPECT_EQ(record->text, "# Tarnwell Config\n\nscope: on\n");
  EXPECT_FALSE(encrypt::is_encryption_active());

  auto failed = run([&]() -> runtime::Task<Result<Record>> {
    co_return co_await read_yaml<Record>(path, [](std::string_view) -> Result<Record> { return Error("bad field"); });
  });
  EXPECT_EQ(failed.error().chain(), "failed to parse YAML file " + path.string() + ": bad field");
}

// A profile large enough to be read in pieces, its strings pointing into the
// file's text: the mapping is the one a read of the text gives.
TEST_F(YamlFileTest, LargeProfileReadsAsItsText) {
  fs::path path = dir / "large.yaml";
  const std::string& text = yaml::testing::scaled_subscription(3000);
  write_file(path, text);
  auto result = mapping(*this, path);
  QN_ASSERT_OK(result) << result.error().message();
  Result<yaml::YamlValue> expected = yaml::parse(text);
  QN_ASSERT_OK(expected);
  QN_ASSERT_OK(yaml::apply_merge(*expected));
  EXPECT_TRUE(yaml::identical(yaml::YamlValue(std::move(*result)), *expected));
}

// A file that says it is smaller than it is (as one that grows while read)
// is read on to its end. Linux's /proc files state no size; Windows has
// no such file to read.
#ifndef _WIN32
TEST_F(YamlFileTest, SourceReadGoesOnPastTheStatedSize) {
  const fs::path path = "/proc/self/cmdline";
  ASSERT_EQ(fs::file_size(path), 0u);
  Result<yaml::SourceText> read = read_source_file(path);
  QN_ASSERT_OK(read);
  Result<std::string> expected = read_file(path);
  QN_ASSERT_OK(expected);
  EXPECT_GT(expected->size(), 8u);
  EXPECT_EQ(read->view(), *expected);
}
#endif

}  // namespace
}  // namespace help
