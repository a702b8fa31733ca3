// A configuration file the client cannot read (mode 000, or another user's)
// is run without, and nothing is ever saved over it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "config/clash/clash.hpp"
#include "config/kestrin/kestrin.hpp"
#include "config/profiles/profile_records.hpp"
#include "config/tests/config_test_support.hpp"
#ifndef _WIN32
#include "config/tests/without_file_override.hpp"
#endif
#include "config/unreadable_file.hpp"
#include "core/notify/handle.hpp"

namespace {

namespace fs = std::filesystem;
using config_testing::ConfigTest;

struct Notice {
  std::string status;
  std::string message;
};

class KeptFileTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      std::lock_guard guard(lock_);
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event))
        notices_.push_back({notice->status, notice->message});
    });
  }
  void TearDown() override {
    handle::Handle::global().set_event_sink({});
    ConfigTest::TearDown();
  }
  std::vector<Notice> notices() {
    std::lock_guard guard(lock_);
    return notices_;
  }

 private:
  std::mutex lock_;
  std::vector<Notice> notices_;
};

#ifndef _WIN32
// Mode 000 keeps a file from an ordinary user; the tests run as root, which
// needs its override dropped. Windows has no mode that refuses the owner.
class UnreadableKeptFileTest : public KeptFileTest {
 protected:
  void SetUp() override {
    KeptFileTest::SetUp();
    // The runtime's threads must start without the override too.
    rt.reset();
    no_override_.emplace();
    rt.emplace(std::move(runtime::Runtime::build(runtime::RuntimeOptions{2})).value());
  }
  void TearDown() override {
    rt.reset();
    no_override_.reset();
    KeptFileTest::TearDown();
  }

 private:
  std::optional<config_testing::WithoutFileOverride> no_override_;
};
#endif

// One file's loader and saver, the record each runs on.
struct FileCase {
  std::string name;
  std::function<runtime::Task<bool>()> load_gives_defaults;
  std::function<runtime::Task<Status>()> save_defaults;
};

const FileCase kFiles[] = {
    {"config.yaml",
     []() -> runtime::Task<bool> { co_return co_await IClashTemp::load() == IClashTemp::default_template(); },
     []() -> runtime::Task<Status> { co_return co_await IClashTemp::save_config(IClashTemp::default_template()); }},
    {"kestrin.yaml",
     []() -> runtime::Task<bool> { co_return co_await IKestrin::load() == IKestrin::default_template(); },
     []() -> runtime::Task<Status> { co_return co_await IKestrin::save_file(IKestrin::default_template()); }},
    {"profiles.yaml", []() -> runtime::Task<bool> { co_return !(co_await IProfiles::load()).items; },
     []() -> runtime::Task<Status> {
       IProfiles empty;
       co_return co_await IProfiles::save_file(empty);
     }},
};

#ifndef _WIN32
TEST_F(UnreadableKeptFileTest, AFileThatCannotBeReadIsRunWithoutAndNeverSavedOver) {
  const std::string text = "# the user's own\nmixed-port: 7111\nlanguage: de\ncurrent: a\n";
  for (const FileCase& file : kFiles) {
    const fs::path path = home / file.name;
    write_file(path, text);
    fs::permissions(path, fs::perms::none, fs::perm_options::replace);

    EXPECT_TRUE(run(file.load_gives_defaults)) << file.name;
    EXPECT_TRUE(config::is_kept_as_is(path)) << file.name;
    Status saved = run(file.save_defaults);
    EXPECT_TRUE(saved.ok()) << file.name;

    EXPECT_EQ(fs::status(path).permissions(), fs::perms::none) << file.name;
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(read_file(path), text) << file.name;
    const std::string told = "failed to keep a copy of " + path.string() +
                             ", so it is left as it is: the client runs on defaults and saves nothing over it: "
                             "failed to open " +
                             path.string() + ": Permission denied (os error 13)";
    const std::vector<std::string> lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR [Config] " + told), lines.end()) << file.name;
    const std::string skipped =
        "WARN [Config] not saving " + path.string() + ": it could not be read and is kept as it is";
    EXPECT_NE(std::find(lines.begin(), lines.end(), skipped), lines.end()) << file.name;
    const std::vector<Notice> sent = notices();
    ASSERT_FALSE(sent.empty()) << file.name;
    EXPECT_EQ(sent.back().status, "config_validate::yaml_read_error");
    EXPECT_EQ(sent.back().message, told);
  }
  // No copy, no temporary file: only the three files as the user left them.
  EXPECT_EQ(home_names(), (std::vector<std::string>{"config.yaml", "kestrin.yaml", "profiles.yaml"}));
}
#endif

TEST_F(KeptFileTest, AFileWhoseCopyIsKeptIsReplacedAsBefore) {
  write_file(home / "kestrin.yaml", "language: [de\n");
  EXPECT_TRUE(run(kFiles[1].load_gives_defaults));
  EXPECT_FALSE(config::is_kept_as_is(home / "kestrin.yaml"));
  ASSERT_TRUE(run(kFiles[1].save_defaults).ok());
  EXPECT_EQ(read_file(home / "kestrin.yaml").rfind("# Tarnwell Config\n\n", 0), 0u);
  EXPECT_TRUE(notices().empty());
}

TEST_F(KeptFileTest, AFileIsKeptAsideOnce) {
  write_file(home / "config.yaml", "mixed-port: [7111\n");
  for (int start = 0; start < 3; ++start) {
    run([&]() -> runtime::Task<void> { co_await config::keep_unreadable_copy(home / "config.yaml"); });
    run([&]() -> runtime::Task<void> { co_await config::keep_rejected_copy(home / "config.yaml"); });
  }
  std::vector<std::string> names = home_names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "config.yaml");
  EXPECT_EQ(names[1].rfind("config.yaml.rejected-", 0), 0u) << names[1];
  EXPECT_EQ(names[2].rfind("config.yaml.unreadable-", 0), 0u) << names[2];
  for (const std::string& name : names) EXPECT_EQ(read_file(home / name), "mixed-port: [7111\n") << name;
#ifndef _WIN32
  // Windows keeps a file private through its security descriptor, not mode bits.
  EXPECT_EQ(fs::status(home / names[1]).permissions(), fs::perms(0600));
#endif
  // Other bytes: a copy of their own when unreadable (also within the same
  // second), none when refused, since the first refused copy is kept.
  write_file(home / "config.yaml", "mixed-port: [7112\n");
  run([&]() -> runtime::Task<void> { co_await config::keep_unreadable_copy(home / "config.yaml"); });
  run([&]() -> runtime::Task<void> { co_await config::keep_rejected_copy(home / "config.yaml"); });
  names = home_names();
  ASSERT_EQ(names.size(), 4u);
  std::vector<std::string> unreadable;
  for (const std::string& name : names) {
    if (name.starts_with("config.yaml.unreadable-")) unreadable.push_back(read_file(home / name));
  }
  std::sort(unreadable.begin(), unreadable.end());
  EXPECT_EQ(unreadable, (std::vector<std::string>{"mixed-port: [7111\n", "mixed-port: [7112\n"}));
}

// A list the load repairs is written again at once, in the client's form:
// the bytes as they were, a last line cut short included, stay beside it.
TEST_F(KeptFileTest, AListRewrittenByItsRepairKeepsACopyOfTheFileAsItWas) {
  const std::string cut_short =
      "current: a\nitems:\n- uid: a\n  type: local\n  name: A\n  file: a.yaml\n  home: javascript:x\n"
      "- uid: b\n  type: local\n  name: B\n  file: b.y";
  write_file(home / "profiles.yaml", cut_short);
  const IProfiles loaded = run(IProfiles::load());
  ASSERT_TRUE(loaded.items);
  ASSERT_EQ(loaded.items->size(), 2u);
  const std::vector<std::string> names = home_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "profiles.yaml");
  EXPECT_EQ(names[1].rfind("profiles.yaml.original-", 0), 0u) << names[1];
  EXPECT_EQ(read_file(home / names[1]), cut_short);
  const std::string rewritten = read_file(home / "profiles.yaml");
  EXPECT_EQ(rewritten.find("javascript:x"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("file: b.y\n"), std::string::npos) << rewritten;
  const std::vector<std::string> lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN [Config] kept a copy of the original " + (home / "profiles.yaml").string() + " as " +
                          (home / names[1]).string()),
            lines.end());

  // The next start reads the client's own file: nothing more to keep.
  run(IProfiles::load());
  EXPECT_EQ(home_names(), names);
}

}  // namespace
