// The WebDAV client and backups against a WebDAV server on loopback:
// Debian's Apache with mod_dav, or on Windows one in the test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "config/config.hpp"
#include "core/backup/testing/dav_server.hpp"
#include "core/backup/webdav_client.hpp"
#include "feat/backup/tests/backup_fixture.hpp"
#include "feat/backup/webdav_backup.hpp"
#include "platform/system_name.hpp"
#include "runtime/testing/eventually.hpp"
#include "startup/local_server.hpp"
#include "utils/network/testing/test_authority.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::backup::WebDavClient;
using ::backup::WebDavOperation;
using ::backup::testing::DavServer;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// GoogleTest's own regular expressions on Windows know no brackets.
bool matches(const std::string& text, const std::string& pattern) {
  // Has to match the entire text, so patterns need no anchors.
  return std::regex_match(text, std::regex(pattern));
}

// One server and one certificate authority serve the whole suite, as starting them for each test
// would be slow. Tests are kept apart by removing the remote folder, remembering where the access
// log stood and resetting the global client.
class WebDavTest : public backup_testing::BackupTest {
 protected:
  static void SetUpTestSuite() {
    // Leaves both pointers null, which SetUp and TearDown rely on when the server program is not
    // installed.
    if (DavServer::missing_binary()) return;
    authority = new network::testing::TestAuthority();
    server = new DavServer({"alice", "s3cret", authority->server_cert_pem(), authority->server_key_pem()});
  }
  static void TearDownTestSuite() {
    // Deleting null is allowed, so this also holds when no server was started.
    delete server;
    delete authority;
    server = nullptr;
    authority = nullptr;
  }
  void SetUp() override {
    // Comes before the base SetUp, so a skipped test has set up nothing that would need undoing.
    if (auto missing = DavServer::missing_binary()) {
      GTEST_SKIP() << *missing << " is missing: install Debian's apache2 and apache2-utils (scripts/setup)";
    }
    BackupTest::SetUp();
    ASSERT_TRUE(server->running()) << server->error_log();
    // The server's certificate was issued by the test authority, so its CA has to be among the
    // roots for the https addresses below to be accepted.
    write_file(root / "platform" / "certificates" / "roots.pem", authority->ca_pem());
    fs::remove_all(server->dav_root() / "quenor-backup");
    // The log keeps growing over the suite; requests() reads from this offset on.
    log_start = server->access_log().size();
    ::backup::WebDavLimits limits;
    // Keeps the wait before a repeated upload short in the test of failing uploads.
    limits.upload_retry_delay = std::chrono::milliseconds(10);
    WebDavClient::global().set_limits(limits);
    server::store_embedded_server_port(33331);
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp too. The server is null then, and the base
    // was never set up.
    if (!server) return;
    // The client is global to the process, so a cached handle would carry this test's address and
    // password into the next one.
    WebDavClient::global().reset();
    BackupTest::TearDown();
  }

  Status save(const std::string& url, const std::string& user = "alice", const std::string& password = "s3cret") {
    return run([=]() -> runtime::Task<Status> { co_return co_await save_webdav_config(url, user, password); });
  }
  // Asks for a client and drops it: only the status counts, and the folder check that a new handle
  // sends to the server.
  Status handle(WebDavOperation operation) {
    return run([operation]() -> runtime::Task<Status> {
      QN_CO_CHECK(co_await WebDavClient::global().get_client(operation));
      co_return Status{};
    });
  }
  // The requests since the test began, as "METHOD path status user".
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream in(server->access_log().substr(log_start));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The same once the server has logged `count` of them (it logs a request
  // after answering it), or what it has logged after five seconds.
  std::vector<std::string> requests_when(std::size_t count) const {
    (void)runtime::testing::holds_within(5s, [&] { return requests().size() >= count; });
    // The result of the wait is dropped because the caller compares the lines anyway: after a
    // timeout that comparison fails and shows what did arrive.
    return requests();
  }
  std::vector<std::string> remote_files() const {
    std::vector<std::string> names;
    // SetUp removes the folder, and iterating over a missing one would throw.
    if (!fs::exists(server->dav_root() / "quenor-backup")) return names;
    for (const auto& item : fs::directory_iterator(server->dav_root() / "quenor-backup")) {
      names.push_back(item.path().filename().string());
    }
    return names;
  }

  static network::testing::TestAuthority* authority;
  static DavServer* server;
  std::size_t log_start = 0;
};

network::testing::TestAuthority* WebDavTest::authority = nullptr;
DavServer* WebDavTest::server = nullptr;

TEST_F(WebDavTest, BackupListRestoreAndDeleteEndToEnd) {
  QN_ASSERT_OK(save(server->https_url("/dav/")));
  // Saving the settings contacts no server; the first request comes with the first operation.
  EXPECT_TRUE(requests().empty());
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await create_backup_and_upload_webdav(); }));
  ASSERT_EQ(remote_files().size(), 1u);
  const std::string name = remote_files()[0];
  EXPECT_TRUE(matches(name, std::string(platform::system_name()) + "-backup-[0-9_-]+\\.zip")) << name;
  // The archive made locally for the upload is gone once it has been sent.
  EXPECT_TRUE(fs::is_empty(root / "tmp" / "quenor-backup"));

  auto listed =
      run([]() -> runtime::Task<Result<std::vector<WebDavFile>>> { co_return co_await list_webdav_backup(); });
  QN_ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].href, "/dav/quenor-backup/" + name);
  // WebDAV servers give this time as an HTTP date, so the form checked here shows that it was
  // converted.
  EXPECT_TRUE(matches((*listed)[0].last_modified, "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"))
      << (*listed)[0].last_modified;

  // Differs from what was backed up, so that finding port 7897 again proves the file came from the
  // archive.
  write_file(home / "config.yaml", "mixed-port: 1234\n");
  QN_ASSERT_OK(run([name]() -> runtime::Task<Status> { co_return co_await restore_webdav_backup(name); }));
  EXPECT_EQ(read_file(home / "config.yaml"), "mixed-port: 7897\n");
  for (const auto& item : fs::directory_iterator(home)) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".webdav-restore-")) << item.path();
  }
  EXPECT_FALSE(fs::exists(home / name));
  // The local backup folder may never have been created; if it was, the download must not be left
  // in it.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));

  QN_ASSERT_OK(run([name]() -> runtime::Task<Status> { co_return co_await delete_webdav_backup(name); }));
  EXPECT_TRUE(remote_files().empty());
  // The file is already gone, so the server refuses and the error is logged with the name.
  const Status again = run([name]() -> runtime::Task<Status> { co_return co_await delete_webdav_backup(name); });
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(log_lines(), ::testing::Contains(HasSubstr("[Backup] Failed to delete WebDAV backup file " + name)));
  // One folder check per kind: upload, list, download, delete.
  const std::vector<std::string> sent = requests();
  // The second delete uses the handle of the first, so it adds no check.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& line) { return line.starts_with("MKCOL"); }),
            4);
}

// A backup the server does not hold: the restore fails with the download's
// error, logged under the name asked for, and the data directory keeps its
// files and gets no partial download.
TEST_F(WebDavTest, RestoringABackupTheServerLacksChangesNothing) {
  QN_ASSERT_OK(save(server->https_url("/dav/")));
  write_file(home / "config.yaml", "mixed-port: 1234\n");
  // A well-formed name, so it gets past the name check and the failure comes from the server.
  const std::string name = "linux-backup-2000-01-01_00-00-00.zip";
  const Status restored = run([name]() -> runtime::Task<Status> { co_return co_await restore_webdav_backup(name); });
  ASSERT_FALSE(restored.ok());
  EXPECT_THAT(log_lines(),
              ::testing::Contains(HasSubstr("ERROR [Backup] Failed to download WebDAV backup file " + name + ": ")));
  EXPECT_EQ(read_file(home / "config.yaml"), "mixed-port: 1234\n");
  for (const auto& item : fs::directory_iterator(home)) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".webdav-restore-")) << item.path();
    EXPECT_NE(item.path().filename().string(), name);
  }
}

TEST_F(WebDavTest, AFailedUploadIsTriedOnceMoreThenResetsAndLeavesNoArchive) {
  QN_ASSERT_OK(save(server->https_url("/dav")));
  // Creates the folder and caches the handle. Without this the backup would check the folder
  // itself, create it again and succeed.
  QN_ASSERT_OK(handle(WebDavOperation::Upload));
  // The folder goes away behind the cached handle: every PUT is refused.
  fs::remove_all(server->dav_root() / "quenor-backup");
  const Status uploaded = run([]() -> runtime::Task<Status> { co_return co_await create_backup_and_upload_webdav(); });
  ASSERT_FALSE(uploaded.ok());
  // A WebDAV server answers 409 to a PUT whose parent folder does not exist.
  EXPECT_THAT(uploaded.error().message(), MatchesRegex("the server answered 409.*"));
  // The first failure is a warning, as another try follows; the second is logged as an error. So
  // the warning must appear exactly once.
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("WARN [Backup] Upload failed: the server answered 409") !=
                                   std::string::npos;
                          }),
            1);
  EXPECT_THAT(lines,
              ::testing::Contains(HasSubstr("ERROR [Backup] Failed to upload to WebDAV: the server answered 409")));
  // A failed upload must clean up its local archive just as a successful one does.
  EXPECT_TRUE(fs::is_empty(root / "tmp" / "quenor-backup"));
  // The server logs a request after it has answered it.
  auto puts = [this] {
    const std::vector<std::string> sent = requests();
    return std::count_if(sent.begin(), sent.end(), [](const std::string& line) { return line.starts_with("PUT"); });
  };
  // The first try and the one repeat: two PUT requests.
  EXPECT_TRUE(runtime::testing::holds_within(5s, [&] { return puts() == 2; })) << puts();
  // Reset: the next handle checks the folder again.
  QN_ASSERT_OK(handle(WebDavOperation::Upload));
  // 201 means the folder was created anew. With the old handle still cached no MKCOL would be
  // sent, and the last line would be a PUT.
  EXPECT_TRUE(runtime::testing::holds_within(5s, [this] {
    const std::vector<std::string> sent = requests();
    return !sent.empty() && sent.back().starts_with("MKCOL /dav/quenor-backup 201");
  })) << ::testing::PrintToString(requests());
}

TEST_F(WebDavTest, HandlesAreCachedPerKindUntilReset) {
  // Two trailing slashes, to show that the folder's path is still joined with a single one.
  QN_ASSERT_OK(save(server->https_url("/dav//")));
  QN_ASSERT_OK(handle(WebDavOperation::List));
  QN_ASSERT_OK(handle(WebDavOperation::List));
  // Two calls but one request: the second got the cached handle.
  EXPECT_THAT(requests_when(1), ::testing::ElementsAre("MKCOL /dav/quenor-backup 201 alice"));
  QN_ASSERT_OK(handle(WebDavOperation::Delete));
  // Delete has a handle of its own and checks again. The folder exists by now, so the server
  // answers 405, which counts as success.
  EXPECT_THAT(requests_when(2),
              ::testing::ElementsAre("MKCOL /dav/quenor-backup 201 alice", "MKCOL /dav/quenor-backup 405 alice"));
  WebDavClient::global().reset();
  QN_ASSERT_OK(handle(WebDavOperation::List));
  EXPECT_EQ(requests_when(3).size(), 3u);
}

TEST_F(WebDavTest, AMissingParentOrWrongPasswordFailsAndResets) {
  // MKCOL creates one level only: with /dav/missing absent the server answers 409, which the
  // client reports as a missing parent.
  QN_ASSERT_OK(save(server->https_url("/dav/missing")));
  const Status parent = handle(WebDavOperation::List);
  ASSERT_FALSE(parent.ok());
  EXPECT_EQ(parent.error().message(), "Failed to create backup directory: parent directory does not exist");

  QN_ASSERT_OK(save(server->https_url("/dav"), "alice", "wrong"));
  const Status refused = handle(WebDavOperation::List);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), MatchesRegex("Failed to create backup directory: the server answered 401.*"));
  // Nothing was kept: the next call asks the server again.
  EXPECT_FALSE(handle(WebDavOperation::List).ok());
  // The first two are the failed checks above, the third shows that a failed handle is not cached.
  EXPECT_THAT(requests_when(3),
              ::testing::ElementsAre("MKCOL /dav/missing/quenor-backup 409 alice", "MKCOL /dav/quenor-backup 401 alice",
                                     "MKCOL /dav/quenor-backup 401 alice"));
}

TEST_F(WebDavTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
  // This path redirects to another origin and the next one to the same origin. Both targets write
  // to the same access log.
  QN_ASSERT_OK(save(server->https_url("/moved/elsewhere")));
  EXPECT_FALSE(handle(WebDavOperation::List).ok());
  QN_ASSERT_OK(save(server->https_url("/moved/here")));
  QN_ASSERT_OK(handle(WebDavOperation::List));
  // The last field is the user, with "-" for none. After the redirect to another origin the
  // request arrives without credentials and gets 401; within the same origin they are sent and the
  // folder is created. A 307 keeps the method, so the second request is an MKCOL too.
  EXPECT_THAT(requests_when(4),
              ::testing::ElementsAre("MKCOL /moved/elsewhere/quenor-backup 307 -", "MKCOL /dav/quenor-backup 401 -",
                                     "MKCOL /moved/here/quenor-backup 307 -", "MKCOL /dav/quenor-backup 201 alice"));
}

TEST_F(WebDavTest, BadNamesAndMissingSettingsSendNothing) {
  QN_ASSERT_OK(save(server->https_url("/dav")));
  // Covers parent steps, both kinds of separator and the empty name. Restore and delete share the
  // rule, which makes ten refused calls.
  for (const char* name : {"../kestrin.yaml", "a/b.zip", "", "..", "\\x.zip"}) {
    const Status restored = run([name]() -> runtime::Task<Status> { co_return co_await restore_webdav_backup(name); });
    EXPECT_EQ(restored.error().message(), "Invalid backup file name") << name;
    const Status deleted = run([name]() -> runtime::Task<Status> { co_return co_await delete_webdav_backup(name); });
    EXPECT_EQ(deleted.error().message(), "Invalid backup file name") << name;
  }
  // An escape in a name stays a literal '%': it cannot climb out.
  const Status escaped = run([]() -> runtime::Task<Status> { co_return co_await delete_webdav_backup("%2e%2e"); });
  // The name passes the check, so this call does reach the server and fails there, as no such file
  // exists.
  EXPECT_FALSE(escaped.ok());
  EXPECT_TRUE(runtime::testing::holds_within(5s, [this] { return requests().size() >= 2; }));
  EXPECT_THAT(requests(), ::testing::Contains("DELETE /dav/quenor-backup/%2e%2e 404 alice"));
  // The folder check and the DELETE, nothing else: the ten refused calls sent no request.
  EXPECT_EQ(requests().size(), 2u);

  run([]() -> runtime::Task<void> {
    Draft<IKestrin> layer = co_await Config::kestrin();
    layer.edit_draft([](IKestrin& s) { s.webdav_password = std::nullopt; });
    layer.apply();
  });
  // Drops handles made while the password was still set, so that the next call has to build one
  // from the incomplete settings.
  WebDavClient::global().reset();
  const Status absent = handle(WebDavOperation::List);
  EXPECT_EQ(absent.error().message(), "Unable to create web dav client, please make sure the webdav config is correct");
  const Status upload = run([]() -> runtime::Task<Status> { co_return co_await create_backup_and_upload_webdav(); });
  EXPECT_FALSE(upload.ok());
  // The upload fails for want of settings and must leave no local archive either.
  EXPECT_TRUE(fs::is_empty(root / "tmp" / "quenor-backup"));
  // Still the two requests from before: without a password nothing was sent.
  EXPECT_EQ(requests_when(2).size(), 2u);
}

}  // namespace
}  // namespace feat::backup
