/*
 * Builds real backup archives from a small configuration folder and checks them from outside, with
 * the zipinfo program for order, modes and storage method and with the zip reader for contents.
 * The fixture points TMPDIR into the test's own folder, so the tests can find the archive and see
 * what a failed run leaves behind. Two further groups check the file name suffix and the scrubbing
 * of settings directly, without an archive.
 */
#include "core/backup/archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "config/tests/config_test_support.hpp"
#include "zip/reader.hpp"

namespace backup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// One zipinfo line: "-rw-r--r--  2.0 unx  13 b- stor 25-Mar-04 05:06 profiles/a.yaml"
struct Listed {
  // The first column: file type and permissions.
  std::string mode;
  std::string system;
  std::string method;
  std::string name;
  bool operator==(const Listed&) const = default;
};
void PrintTo(const Listed& l, std::ostream* out) {
  *out << l.mode << " " << l.system << " " << l.method << " " << l.name;
}

// Keeps the lines that describe entries and drops the rest, so a zipinfo error message yields an
// empty list and the comparison fails. Names must not contain spaces, as the last word of a line
// is taken for the name.
std::vector<Listed> zipinfo(const fs::path& archive) {
  std::vector<Listed> out;
  const std::string command = "zipinfo '" + archive.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  ::pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts{std::istream_iterator<std::string>(fields), {}};
    // An entry line has nine words: mode, version, system, size, flags, method, date, time and
    // name. The size test also protects parts[0] on a blank line.
    if (parts.size() < 9 || (parts[0][0] != '-' && parts[0][0] != 'd')) continue;
    out.push_back(Listed{parts[0], parts[2], parts[5], parts.back()});
  }
  return out;
}

Listed file(std::string name) { return {"-rw-r--r--", "unx", "stor", std::move(name)}; }
const Listed kProfilesFolder{"drwxr-xr-x", "unx", "stor", "profiles/"};

class ArchiveTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // create_backup_archive is expected to write below this folder, which is where temp_files
    // looks.
    keep_env("TMPDIR", (root / "tmp").string());
    fs::create_directories(root / "tmp");
    write_file(home / "config.yaml", "mixed-port: 7897\n");
    // Unsorted on purpose, with a comment, three top-level webdav keys that must go and a nested
    // webdav_url that must stay.
    write_file(home / "kestrin.yaml",
               "# Tarnwell Config\nwebdav_url: https://dav.example/\nlanguage: de\nwebdav_username: alice\n"
               "enable_system_proxy: true\nwebdav_password: secret\nhome_cards:\n  webdav_url: kept\n  a: 1\n");
    write_file(home / "profiles.yaml", "current: r1\nitems: []\n");
  }
  Result<Archive> create() {
    return run([]() -> runtime::Task<Result<Archive>> { co_return co_await create_backup_archive(); });
  }
  // Returns "(missing)" for an absent entry, which keeps it apart from an empty one.
  std::string entry(const fs::path& archive, const std::string& name) {
    auto reader = zip::Reader::open(archive);
    for (const zip::EntryInfo& info : reader->entries()) {
      if (info.name != name) continue;
      std::string out;
      static_cast<void>(reader->extract(
          info,
          [&](std::string_view bytes) -> Status {
            out += bytes;
            return Status{};
          },
          1 << 20));
      return out;
    }
    return "(missing)";
  }
  // Counts regular files only, so an empty folder left behind does not matter.
  std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root / "tmp")) {
      if (item.is_regular_file()) names.push_back(item.path().filename().string());
    }
    return names;
  }
};

TEST_F(ArchiveTest, EntriesInOrderStoredWithTheirModes) {
  write_file(home / "profiles" / "r1.yaml", "proxies: []\n");
  // Does not appear in the expected list below: files in subfolders of profiles are left out.
  write_file(home / "profiles" / "sub" / "deep.yaml", "x: 1\n");
  write_file(home / "dns_config.yaml", "enable: true\n");
  auto archive = create();
  QN_ASSERT_OK(archive);
  // The name carries the current time, so its shape is checked, not its value.
  EXPECT_THAT(archive->file_name,
              MatchesRegex("linux-backup-[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.zip"));
  EXPECT_EQ(archive->path.parent_path(), root / "tmp" / "quenor-backup");
  // Exact equality: readable and writable by the owner, nothing for group or others.
  EXPECT_EQ(fs::status(archive->path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(zipinfo(archive->path),
              ElementsAre(kProfilesFolder, file("profiles/r1.yaml"), file("config.yaml"), file("kestrin.yaml"),
                          file("dns_config.yaml"), file("profiles.yaml")));
  EXPECT_EQ(entry(archive->path, "kestrin.yaml"),
            "enable_system_proxy: true\nhome_cards:\n  a: 1\n  webdav_url: kept\nlanguage: de\n");
  EXPECT_EQ(entry(archive->path, "profiles/r1.yaml"), "proxies: []\n");
  EXPECT_EQ(entry(archive->path, "config.yaml"), "mixed-port: 7897\n");
}

TEST_F(ArchiveTest, NoProfilesFolderAndNoDnsFile) {
  auto archive = create();
  QN_ASSERT_OK(archive);
  // The folder entry is written even with no profiles, while an absent dns_config.yaml is skipped
  // without an error.
  EXPECT_THAT(zipinfo(archive->path),
              ElementsAre(kProfilesFolder, file("config.yaml"), file("kestrin.yaml"), file("profiles.yaml")));
}

TEST_F(ArchiveTest, FailuresLeaveNoTemporaryFile) {
  // The byte 0xff never occurs in UTF-8, though Linux accepts it in a file name.
  write_file(home / "profiles" / std::string("bad-\xff.yaml"), "x: 1\n");
  auto bad_name = create();
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error().message(), "Invalid file name encoding");
  EXPECT_THAT(temp_files(), ::testing::IsEmpty());

  // Removes the bad name first, so the next failures come from the settings file: broken YAML,
  // then no file at all.
  fs::remove_all(home / "profiles");
  write_file(home / "kestrin.yaml", "a: [1\n");
  EXPECT_FALSE(create().ok());
  fs::remove(home / "kestrin.yaml");
  EXPECT_FALSE(create().ok());
  EXPECT_THAT(temp_files(), ::testing::IsEmpty());
}

// Names resolve to one second, so two quick calls can ask for the same one; the second must not
// replace the first.
TEST_F(ArchiveTest, TwoArchivesOfOneSecondGetTheirOwnFiles) {
  auto first = create();
  auto second = create();
  QN_ASSERT_OK(first);
  QN_ASSERT_OK(second);
  EXPECT_NE(first->path, second->path);
  EXPECT_TRUE(fs::exists(first->path));
  EXPECT_TRUE(fs::exists(second->path));
}

TEST(ArchiveNameTest, SuffixGoesBeforeTheLastDot) {
  EXPECT_EQ(name_with_suffix("linux-backup-2025-03-04_05-06-07.zip", "scheduled"),
            "linux-backup-2025-03-04_05-06-07-auto-scheduled.zip");
  EXPECT_EQ(name_with_suffix("a.b.zip", "script"), "a.b-auto-script.zip");
  EXPECT_EQ(name_with_suffix("backup", "merge"), "backup-auto-merge");
  // The last dot is the first character here, so the stem is empty.
  EXPECT_EQ(name_with_suffix(".zip", "merge"), "-auto-merge.zip");
}

TEST(ScrubTest, TopLevelWebDavKeysGoAndKeysAreSorted) {
  // Sorting puts "A" before "b" and reaches maps inside lists, while the list items keep their
  // order.
  EXPECT_EQ(scrub_settings("b: 1\nwebdav_url: x\nA: [1, {d: 1, c: 2}]\n").value(), "A:\n- 1\n- c: 2\n  d: 1\nb: 1\n");
  // The top level is a list, so the key inside its item is not a top-level one and stays.
  EXPECT_EQ(scrub_settings("- webdav_url: x\n").value(), "- webdav_url: x\n");
  EXPECT_FALSE(scrub_settings("a: [1\n").ok());
}

}  // namespace
}  // namespace backup
