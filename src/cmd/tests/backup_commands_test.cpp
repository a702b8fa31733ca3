// The local backup commands through the dispatcher, in a temporary home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cmd/registration.hpp"
#include "config/tests/config_test_support.hpp"
#include "ipc/tests/recording_resolver.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ipc_testing::rejected;
using ipc_testing::resolved;

// Runs the registered commands on the runtime that ConfigTest provides, and so has to build its
// dispatcher after the base set-up and drop it before the base tear-down.
class BackupCommandsTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    dispatcher.emplace(rt->handle());
    ASSERT_TRUE(register_commands(*dispatcher).ok());
    // Only the path is worked out here. The folder is not created, which lets the listing test
    // begin without one.
    folder = home / "quenor-backup";
  }
  void TearDown() override {
    // The dispatcher was built from the runtime's handle, so it goes before the base class takes
    // its own parts down.
    dispatcher.reset();
    ConfigTest::TearDown();
  }
  ipc_testing::Delivery invoke(const std::string& name, const std::string& args) {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    EXPECT_TRUE(dispatcher->dispatch(ipc_testing::call(name, args, resolver))) << name;
    // A missing reply becomes an empty Delivery, so the caller's comparison fails with a message
    // instead of the test stopping on an empty optional.
    return resolver->wait_reply().value_or(ipc_testing::Delivery{});
  }
  // Serialising the detail escapes quotes and backslashes, so messages that contain paths compare
  // correctly.
  static std::string failure(const std::string& detail) {
    return R"({"detail":)" + boost::json::serialize(boost::json::value(detail)) + "}";
  }

  std::optional<ipc::Dispatcher> dispatcher;
  fs::path folder;
};

TEST_F(BackupCommandsTest, NamesThatAreNotOnePlainNameAreRefused) {
  // A bait file one level above the backup folder, where a name that climbs out with ".." would
  // land.
  write_file(home / "x.zip", "outside");
  // The names go into the JSON text as they stand, so the doubled backslash in the raw literal
  // reaches the command as a single one. "C:x.zip" has no separator at all but still names a
  // drive.
  for (const char* name : {R"(..\\x.zip)", "a/b.zip", "", ".", "..", "/etc/passwd", "C:x.zip"}) {
    const std::string args = std::string(R"({"filename":")") + name + R"("})";
    // The WebDAV commands have to give the same refusal, so a bad name is reported before any
    // trouble with a server could be.
    for (const char* command :
         {"restore_local_backup", "delete_local_backup", "delete_webdav_backup", "restore_webdav_backup"}) {
      EXPECT_EQ(invoke(command, args), rejected(failure("Invalid backup file name"))) << command << " " << name;
    }
    // Export is invoked apart from the others because it also needs a destination.
    EXPECT_EQ(invoke("export_local_backup", std::string(R"({"filename":")") + name + R"(","destination":"/tmp/q"})"),
              rejected(failure("Invalid backup file name")))
        << name;
  }
  EXPECT_EQ(read_file(home / "x.zip"), "outside");
}

TEST_F(BackupCommandsTest, ImportKeepsTheNameAndNeverReplaces) {
  // The upper-case extension is accepted below. "b.zip.bak" merely contains .zip, and ".zip" is a
  // name with no stem before the extension.
  write_file(root / "in" / "B.ZIP", "first");
  write_file(root / "in" / "b.zip.bak", "bak");
  write_file(root / "in" / ".zip", "dot");
  fs::create_directories(root / "in" / "dir.zip");
  const auto import = [&](const fs::path& source) {
    return invoke("import_local_backup",
                  R"({"source":)" + boost::json::serialize(boost::json::value(source.string())) + "}");
  };
  EXPECT_EQ(import(root / "in" / "b.zip.bak"), rejected(failure("Only .zip backup files are supported")));
  EXPECT_EQ(import(root / "in" / ".zip"), rejected(failure("Only .zip backup files are supported")));
  // A directory and a missing file both pass the extension check and then fail with different
  // messages, each giving the full source path.
  EXPECT_EQ(import(root / "in" / "dir.zip"),
            rejected(failure("Backup path is not a file: " + (root / "in" / "dir.zip").string())));
  EXPECT_EQ(import(root / "in" / "none.zip"),
            rejected(failure("Backup file not found: " + (root / "in" / "none.zip").string())));
  EXPECT_EQ(import(root / "in" / "B.ZIP"), resolved(R"("B.ZIP")"));
  // The source now differs from the imported copy, so reading "first" below proves that the
  // refused import did not overwrite it.
  write_file(root / "in" / "B.ZIP", "second");
  EXPECT_EQ(import(root / "in" / "B.ZIP"), rejected(failure("Backup file already exists: B.ZIP")));
  EXPECT_EQ(read_file(folder / "B.ZIP"), "first");
  // The copy has to be readable and writable by its owner alone; the comparison is exact, so any
  // further permission bit fails it.
  EXPECT_EQ(fs::status(folder / "B.ZIP").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The folder's own file, given by its path: nothing to copy.
  EXPECT_EQ(import(folder / "B.ZIP"), resolved(R"("B.ZIP")"));
}

TEST_F(BackupCommandsTest, ExportReplacesAndDeleteOfAMissingNameSucceeds) {
  write_file(folder / "a.zip", "archive");
  // The destination already exists with other content, which export has to replace.
  write_file(root / "out" / "deep" / "a.zip", "old");
  const std::string destination = (root / "out" / "deep" / "a.zip").string();
  const std::string quoted = boost::json::serialize(boost::json::value(destination));
  EXPECT_EQ(invoke("export_local_backup", R"({"filename":"a.zip","destination":)" + quoted + "}"), resolved("null"));
  EXPECT_EQ(read_file(destination), "archive");
  // Here the message carries only the file name, where a failed import gives the path.
  EXPECT_EQ(invoke("export_local_backup", R"({"filename":"gone.zip","destination":)" + quoted + "}"),
            rejected(failure("Backup file not found: gone.zip")));
  // Deleting counts as done when the name is already absent, whereas export and restore of the
  // same name fail.
  EXPECT_EQ(invoke("delete_local_backup", R"({"filename":"gone.zip"})"), resolved("null"));
  EXPECT_EQ(invoke("delete_local_backup", R"({"filename":"a.zip"})"), resolved("null"));
  EXPECT_FALSE(fs::exists(folder / "a.zip"));
  EXPECT_EQ(invoke("restore_local_backup", R"({"filename":"gone.zip"})"),
            rejected(failure("Backup file not found: gone.zip")));
}

TEST_F(BackupCommandsTest, ListingOrdersNamesDescendingAndLeavesOutWhatIsNoFile) {
  // Nothing has been written to the folder yet, and that gives an empty list, not a failure.
  EXPECT_EQ(invoke("list_local_backup", "{}"), resolved("[]"));
  write_file(folder / "linux-backup-2025-03-03_10-00-00.zip", "12345");
  write_file(folder / "linux-backup-2025-03-04_09-00-00.zip", "");
  write_file(folder / "linux-backup-2025-03-04_09-00-00-auto-scheduled.zip", "");
  write_file(folder / "notes.txt", "n");
  write_file(folder / "Zeta.zip", "z");
  fs::create_directories(folder / "sub");
  // The link points at a regular file that is itself listed, yet the link must be left out, as
  // must the directory above.
  fs::create_symlink(folder / "notes.txt", folder / "link.zip");
  const fs::path dated = folder / "linux-backup-2025-03-03_10-00-00.zip";
  // The time is set to 05:06 plus 7500 ms, which is 05:06:07.500 on 4 March. The file's name says
  // 3 March, so the listing has to take the time from the file and not from its name.
  fs::last_write_time(dated, std::chrono::file_clock::from_sys(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) +
                                                               std::chrono::hours(5) + std::chrono::minutes(6) +
                                                               std::chrono::milliseconds(7500)));
  const ipc_testing::Delivery listed = invoke("list_local_backup", "{}");
  const std::string json = listed.json;
  std::vector<std::string> names;
  for (std::size_t at = json.find(R"("filename":")"); at != std::string::npos;
       at = json.find(R"("filename":")", at + 1)) {
    // The searched text, "filename":" with its quotes and colon, is 12 characters long, so the
    // name starts there and runs to the next quote.
    const std::size_t start = at + 12;
    names.push_back(json.substr(start, json.find('"', start) - start));
  }
  // The order is descending by byte: 'n' is above 'l', and the capital 'Z' is below both. Where
  // the two names of 4 March part, '.' (0x2E) is above '-' (0x2D), so the plain archive precedes
  // the scheduled one. The text file shows that the listing does not filter by extension.
  EXPECT_THAT(names, ::testing::ElementsAre("notes.txt", "linux-backup-2025-03-04_09-00-00.zip",
                                            "linux-backup-2025-03-04_09-00-00-auto-scheduled.zip",
                                            "linux-backup-2025-03-03_10-00-00.zip", "Zeta.zip"));
  EXPECT_NE(json.find(R"({"filename":"linux-backup-2025-03-03_10-00-00.zip","path":")" + dated.string() +
                      R"(","last_modified":"2025-03-04T05:06:07.500+00:00","content_length":5})"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace cmd
