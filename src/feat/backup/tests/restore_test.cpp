#include "feat/backup/restore.hpp"

#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "core/backup/archive.hpp"
#include "feat/backup/tests/backup_fixture.hpp"
#include "platform/registry.hpp"
#include "startup/local_server.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/testing/wininet_standin.hpp"
#include "zip/writer.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Value;

// The mode has a default so that a test names it only when the entry is not a plain file.
struct Entry {
  std::string name;
  std::string bytes;
  std::uint32_t mode = zip::kFileMode;
};

class RestoreTest : public backup_testing::BackupTest {
 protected:
  // Writes to the same path each time, so a second call replaces the first archive. Entries keep
  // their order, and names go in unchanged, even repeated ones or ones with "..".
  fs::path make_archive(const std::vector<Entry>& entries) {
    const fs::path path = root / "archive.zip";
    // Declared before the writer, whose sink refers to it, and closed on return, so the caller
    // finds all bytes on disk.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    zip::Writer writer([&out](std::string_view bytes) -> Status {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return Status{};
    });
    for (const Entry& entry : entries) {
      EXPECT_TRUE(writer.start_file(entry.name, {zip::dos_time_now_utc(), entry.mode}).ok());
      EXPECT_TRUE(writer.write(entry.bytes).ok());
    }
    EXPECT_TRUE(writer.finish().ok());
    return path;
  }
  Status restore(fs::path archive, RestoreLimits limits = {}) {
    return run(
        [archive, limits]() -> runtime::Task<Status> { co_return co_await apply_restored_backup(archive, limits); });
  }
  // The edit goes to a draft and needs apply to become the record that committed() reads.
  void running_settings(std::function<void(IKestrin&)> change) {
    run([change]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { change(record); });
      layer.apply();
    });
  }
  // Returns a copy, which stays valid after the draft it came from is gone.
  IKestrin committed() {
    return run([]() -> runtime::Task<IKestrin> { co_return *(co_await Config::kestrin()).committed(); });
  }
  static void set_proxy_enable(std::uint32_t on) {
    auto key = Key::create(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::QueryAndSet);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->set_value("ProxyEnable", Value::dword(on)).ok());
  }
  // A missing key and a missing value both give nullopt, so a test that expects 0 also proves that
  // the value is there.
  static std::optional<std::uint64_t> proxy_enable() {
    auto key = Key::open(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value("ProxyEnable");
    if (!value.ok()) return std::nullopt;
    return value->number;
  }
};

TEST_F(RestoreTest, RefusedArchivesLeaveTheDataHomeAsItWas) {
  write_file(home / "profiles" / "r1.yaml", "proxies: []\n");
  // A valid entry at the head of each archive: if files were moved in before the whole archive had
  // been checked, config.yaml would change and the snapshot would differ.
  const Entry good{"config.yaml", "mixed-port: 1\n"};
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    RestoreLimits limits;
  };
  // Limits are for one entry, then for all. With {100, 1000} the 200 bytes break the first while
  // the total stays below 1000; with {100, 150} each file of 80 passes, but together they make
  // 160. The link is a file whose mode marks it as a symbolic link. The last two have fitting
  // names but contents that do not parse into their records.
  const std::vector<Case> cases = {
      {"traversal", {good, {"../x.yaml", "x: 1\n"}}, {}},
      {"deep traversal", {good, {"profiles/../../x.yaml", "x: 1\n"}}, {}},
      {"absolute", {good, {"/tmp/abs.yaml", "x: 1\n"}}, {}},
      {"backslash traversal", {good, {"profiles\\..\\..\\x.yaml", "x: 1\n"}}, {}},
      {"link", {good, {"profiles/l.yaml", "/etc/passwd", 0120777}}, {}},
      {"entry too large", {good, {"profiles/big.yaml", std::string(200, 'a')}}, {100, 1000}},
      {"too much in all",
       {good, {"profiles/a.yaml", std::string(80, 'a')}, {"profiles/b.yaml", std::string(80, 'b')}},
       {100, 150}},
      {"settings that are no record", {good, {"kestrin.yaml", "enable_system_proxy: [1\n"}}, {}},
      {"profiles that are no record", {good, {"profiles.yaml", "items: 7\n"}}, {}},
  };
  // Taken once for all cases, as each must leave the home exactly so. Staging folders are not
  // filtered out, so one left behind fails the comparison too.
  const auto before = snapshot(home);
  for (const Case& c : cases) {
    const Status restored = restore(make_archive(c.entries), c.limits);
    EXPECT_FALSE(restored.ok()) << c.name;
    EXPECT_EQ(snapshot(home), before) << c.name;
  }
  write_file(root / "not-a-zip.zip", "mixed-port: 1\n");
  const Status not_zip = restore(root / "not-a-zip.zip");
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.error().message(), "invalid zip archive: no end of central directory record");
  EXPECT_EQ(snapshot(home), before);
  // These lie outside the home, where the snapshots do not look.
  EXPECT_FALSE(fs::exists(root / "x.yaml"));
  EXPECT_FALSE(fs::exists("/tmp/abs.yaml"));
}

TEST_F(RestoreTest, OnlyTheClientsFilesAreTakenAndWebDavValuesStay) {
  // The password is unset here but present in the archive, so the test also covers that a missing
  // local value stays missing.
  running_settings([](IKestrin& s) {
    s.webdav_url = TriStr("https://dav.example/");
    s.webdav_username = TriStr("alice");
    s.webdav_password = std::nullopt;
  });
  // Starts at 1, so that the 0 checked below has to come from the restore.
  set_proxy_enable(1);
  // The PAC address of the record written holds the embedded server's port.
  server::store_embedded_server_port(33331);
  write_file(home / "profiles" / "added.yaml", "proxies: []\n");
  // The last three entries are not among the files a restore takes. Unlike the names with "..",
  // they do not make it fail; they are passed over.
  const fs::path archive = make_archive({
      {"profiles/r1.yaml", "proxies: [a]\n"},
      {"config.yaml", "mixed-port: 7000\n"},
      {"kestrin.yaml", "language: fr\nwebdav_url: https://other/\nwebdav_password: p\nauto_backup_interval_hours: 0\n"},
      {"profiles.yaml", "current: null\nitems: []\n"},
      {".encryption_key", "planted"},
      {"tarnwell.yaml", "planted: true\n"},
      {"profiles/sub/deep.yaml", "x: 1\n"},
  });
  // Kept to show that the restore neither changes nor deletes the archive it reads.
  const std::string archive_bytes = read_file(archive);
  QN_ASSERT_OK(restore(archive));
  EXPECT_EQ(read_file(archive), archive_bytes);
  EXPECT_EQ(read_file(home / "profiles" / "r1.yaml"), "proxies: [a]\n");
  // Not in the archive, and still there: files the backup lacks are not removed.
  EXPECT_EQ(read_file(home / "profiles" / "added.yaml"), "proxies: []\n");
  EXPECT_FALSE(fs::exists(home / "tarnwell.yaml"));
  EXPECT_FALSE(fs::exists(home / "profiles" / "sub"));
  EXPECT_NE(read_file(home / ".encryption_key"), "planted");
  for (const auto& item : fs::directory_iterator(home)) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".restore-")) << item.path();
  }

  const IKestrin settings = committed();
  EXPECT_EQ(settings.language, std::optional<TriStr>("fr"));
  EXPECT_EQ(settings.webdav_url, std::optional<TriStr>("https://dav.example/"));
  EXPECT_EQ(settings.webdav_username, std::optional<TriStr>("alice"));
  EXPECT_EQ(settings.webdav_password, std::nullopt);
  // The heading is not in the archive's copy, so the file was saved anew from the merged record,
  // not just moved into place.
  const std::string saved = read_file(home / "kestrin.yaml");
  EXPECT_THAT(saved, ::testing::StartsWith("# Tarnwell Config"));
  EXPECT_THAT(saved, ::testing::Not(::testing::HasSubstr("https://other/")));
  EXPECT_EQ(proxy_enable(), std::optional<std::uint64_t>(0));
  EXPECT_THAT(log_lines(),
              ::testing::Not(::testing::Contains(::testing::HasSubstr("Failed to turn the system proxy off"))));
  // The running Clash settings must follow the restored config.yaml as well, not only the file.
  const IClashTemp clash =
      run([]() -> runtime::Task<IClashTemp> { co_return *(co_await Config::clash()).committed(); });
  EXPECT_EQ(IClashTemp::get_mixed_port(clash), 7000);
}

TEST_F(RestoreTest, ManyFilesComeInWholeAndOneDamagedEntryChangesNothing) {
  // p0 to p4 are there beforehand and p0 to p11 arrive, so five files are replaced and seven
  // added.
  for (int i = 0; i < 5; ++i) write_file(home / "profiles" / fmt::format("p{}.yaml", i), "old\n");
  write_file(home / "profiles" / "keep.yaml", "kept\n");
  // Sizes from empty to several read chunks, each file of its own letter.
  std::vector<Entry> entries = {{"profiles/p3.yaml", "first\n"}};
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = fmt::format("p{}.yaml", i);
    // p0 is empty, p1 has 70001 bytes and p11 has 770011.
    const std::string bytes(static_cast<std::size_t>(i) * 70001, static_cast<char>('a' + i));
    entries.push_back({"profiles/" + name, bytes});
    expected[name] = bytes;
  }
  // The third entry of this name, after "first" and the 210003 bytes from the loop: the last one
  // in the archive wins.
  entries.push_back({"profiles/p3.yaml", "second\n"});
  expected["p3.yaml"] = "second\n";
  expected["keep.yaml"] = "kept\n";
  const std::string archive = read_file(make_archive(entries));

  std::string damaged = archive;
  // Finds the data of p9, the only file made of 'j'. This works because the archive holds the
  // bytes uncompressed.
  const std::size_t at = damaged.find(std::string(1000, 'a' + 9));
  ASSERT_NE(at, std::string::npos);
  // One byte changes and no length does, so the archive's structure stays intact and only the
  // entry's checksum can tell.
  damaged[at + 500] = 'z';
  write_file(root / "damaged.zip", damaged);
  const auto before = snapshot(home);
  const Status refused = restore(root / "damaged.zip");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid zip archive: entry profiles/p9.yaml is damaged");
  // Nine intact files come before p9 in the loop's order, yet none of them may have reached the
  // home.
  EXPECT_EQ(snapshot(home), before);

  write_file(root / "whole.zip", archive);
  QN_ASSERT_OK(restore(root / "whole.zip"));
  std::map<std::string, std::string> restored;
  for (const auto& item : fs::directory_iterator(home / "profiles")) {
    restored[item.path().filename().string()] = read_file(item.path());
  }
  EXPECT_EQ(restored, expected);
  for (const auto& item : fs::directory_iterator(home)) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".restore-")) << item.path();
  }
}

TEST_F(RestoreTest, AProxyLeftPartlyWrittenEndsTheRestoreAnOrdinaryFailureDoesNot) {
  server::store_embedded_server_port(33331);
  const std::vector<Entry> entries = {{"kestrin.yaml", "language: fr\n"}};
  // Switching off writes the PAC setting (four calls), then the manual one.
  sysproxy::testing::clear_calls();
  // The first number picks the failing call, counted from clear_calls: the four PAC calls succeed
  // and the fifth fails, which leaves the proxy half written.
  sysproxy::testing::fail_calls("5 5");
  const Status partial = restore(make_archive(entries));
  ASSERT_FALSE(partial.ok());
  EXPECT_EQ(partial.error().message(), "the system proxy was left partly applied; turning it off was attempted");
  // The error comes after the settings were taken over: the restore reports failure, but the new
  // language is in force.
  EXPECT_EQ(committed().language, std::optional<TriStr>("fr"));
  EXPECT_THAT(log_lines(),
              ::testing::Contains(::testing::HasSubstr(
                  "ERROR [Backup] Failed to turn the system proxy off: the system proxy was left partly")));

  write_file(home / "kestrin.yaml", "language: de\n");
  // Starts the count again, so that call 1 is the first one of the next restore.
  sysproxy::testing::clear_calls();
  sysproxy::testing::fail_calls("1 5");
  // Here the very first call fails, so nothing was written and the proxy is as it was. That is
  // logged, and the restore still succeeds.
  QN_EXPECT_OK(restore(make_archive({{"kestrin.yaml", "language: it\n"}})));
  sysproxy::testing::clear_faults();
  EXPECT_EQ(committed().language, std::optional<TriStr>("it"));
  EXPECT_THAT(log_lines(), ::testing::Contains(::testing::HasSubstr(
                               "ERROR [Backup] Failed to turn the system proxy off: Windows system call failed")));
}

}  // namespace
}  // namespace feat::backup
