// A later start hands a deep link to the running client, which imports the
// subscription as a profile and, into an empty list, runs it on its core.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace app_testing {
namespace {

// Runs the client as a real process and judges it from outside: by its log, by files under its
// home and root and, in the first test, by its core's answers on the controller socket. The two
// link tests wait for a log line showing the client is up before run_to_end delivers a link, since
// a client must already be there to receive it. The last test checks what a plain start registers,
// with a fresh ClientHome for each state of mimeapps.list. A client that gets through its checks
// must end with 0 from terminate.
constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";
// The group name FromLink comes only from this text, so finding it in the core proves that the
// imported profile is the one running. DIRECT is built into the core, so no proxy has to be
// defined.
constexpr const char* kSubscription =
    "proxies: []\nproxy-groups:\n  - name: FromLink\n    type: select\n    proxies: [DIRECT]\n"
    "rules:\n  - MATCH,FromLink\n";

std::string percent_encoded(const std::string& text) {
  std::string out;
  // The bytes are taken as unsigned: a negative char would be undefined for isalnum and would
  // index kHex out of bounds.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      // High half first: ':' is 0x3A, giving digits 3 and 10, so "%3A".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The core takes up a new config some time after the client logs the refresh, hence up to 200
// tries with 50 ms between them, about ten seconds. The quotes in the search keep a longer name
// that merely contains this one from matching.
bool core_lists(const std::filesystem::path& socket, const std::string& name) {
  for (int i = 0; i < 200; ++i) {
    if (unix_get(socket, "/proxies").body.find("\"" + name + "\"") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(DeepLinkProgramTest, AHandedOverLinkIsImportedUnderItsNameAndRunOnTheCoreABadOneChangesNothing) {
  network::testing::SubscriptionServer origin;
  origin.route("/sub", network::testing::respond(
                           kSubscription, 200, {{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"}}));
  ClientHome client;
  const std::uint16_t mixed = free_port();
  write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\n");
  write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n");
  const int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");

  const std::string link = "quenor://install-config?url=" + percent_encoded(origin.url("/sub")) + "&name=Linked";
  EXPECT_EQ(client.run_to_end({link}), 0);
  // The exit code above speaks only for the later start. The import is followed through the log,
  // and profiles.yaml is read only after this line, or it could still be the old list.
  ASSERT_TRUE(client.wait_for_log("Deep link import set current profile; refreshing core config"));
  const std::string list = read_text(client.home() / "profiles.yaml");
  EXPECT_NE(list.find("name: Linked"), std::string::npos) << list;
  EXPECT_NE(list.find("current: R"), std::string::npos) << list;
  EXPECT_EQ(origin.requests().size(), 1u);
  auto socket = client.controller_socket();
  ASSERT_TRUE(socket);
  EXPECT_TRUE(core_lists(*socket, "FromLink"));

  // The address decodes to "not a url", which has no scheme, so the import fails before anything
  // is fetched and the request count below stays at 1.
  EXPECT_EQ(client.run_to_end({"quenor://install-config?url=not%20a%20url&name=Bad"}), 0);
  ASSERT_TRUE(client.wait_for_log("failed to parse profile from url"));
  // Compared as whole text with the list saved after the good import, so an added entry or a
  // changed current profile would both show. Waiting for the failure first keeps this from passing
  // merely because nothing has happened yet.
  EXPECT_EQ(read_text(client.home() / "profiles.yaml"), list);
  EXPECT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(client.terminate(pid), 0);
}

// A link far longer than a command line carries, handed over whole: its
// import fails on the unreachable subscription and says so, as a short one
// would.
TEST(DeepLinkProgramTest, AVeryLongHandedOverLinkIsReportedWhenItsImportFails) {
  ClientHome client;
  seed_free_ports(client, "");
  const int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("应用就绪")) << read_text(client.root() / "client-0.out");
  // The address is well formed but names a port picked as free, so the import gets past parsing
  // and fails at the fetch.
  const std::string origin = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
  // 120 * 1024 is 122,880 letters, which continue the path after the final slash and need no
  // encoding. With the short prefix the link stays below the 131,072 bytes Linux allows a single
  // argument.
  const std::string link = "quenor://install-config?url=" + percent_encoded(origin) + std::string(120 * 1024, 'a');
  EXPECT_EQ(client.run_to_end({link}), 0);
  ASSERT_TRUE(client.wait_for_log("import_sub_url::error")) << client.app_log().substr(0, 4000);
  // Read without a wait of its own: this relies on the client logging the reason before the notice
  // waited for above.
  const std::vector<std::string> failed = client.log_lines_with("failed to parse profile from url");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(
      failed[0].starts_with("ERROR [Config] failed to parse profile from url: failed to fetch remote profile: "))
      << failed[0].substr(0, 400);
  // The page is told only the short reason, without the long address, and exactly once.
  EXPECT_EQ(
      client.log_lines_with("import_sub_url::error"),
      std::vector<std::string>{
          "INFO [Frontend] kestrin://notice-message [\"import_sub_url::error\",\"failed to fetch remote profile\"]"});
  EXPECT_EQ(client.terminate(pid), 0);
}

TEST(DeepLinkProgramTest, AStartRegistersTheLinkSchemeForTheUserAndGoesOnWithoutIt) {
  ClientHome client;
  const int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  const std::string entry = read_text(client.root() / "data" / "applications" / "quenor-handler.desktop");
  // The path is resolved through symlinks and quoted, and %u is the desktop entry placeholder for
  // one URL. The newlines at both ends make the search match a whole line.
  const std::string exec = "\nExec=\"" + std::filesystem::canonical(built_program()).string() + "\" %u\n";
  EXPECT_NE(entry.find(exec), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/quenor;\n"), std::string::npos) << entry;
  EXPECT_EQ(read_text(client.root() / "config" / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/quenor=quenor-handler.desktop;\n");
  EXPECT_TRUE(client.log_lines_with("Failed to register").empty()) << client.app_log();
  EXPECT_EQ(client.terminate(pid), 0);

  ClientHome refused;
  const std::filesystem::path list = refused.root() / "config" / "mimeapps.list";
  // A directory in the list's place makes writing it impossible. It has to exist before the start,
  // which must still bring the core up.
  std::filesystem::create_directories(list);
  const int refused_pid = refused.start();
  ASSERT_TRUE(refused.wait_for_log(kCoreRunning)) << read_text(refused.root() / "client-0.out");
  EXPECT_EQ(refused.log_lines_with("Failed to register"),
            std::vector<std::string>{"WARN [Setup] Failed to register the quenor link scheme: failed to make "
                                     "quenor-handler.desktop the default of x-scheme-handler/quenor in " +
                                     list.string() + ": " + list.string() + " is not a file"});
  EXPECT_TRUE(std::filesystem::is_directory(list));
  EXPECT_EQ(refused.terminate(refused_pid), 0);

  // A list linked to a file that is gone stays the link it is.
  ClientHome dangling;
  const std::filesystem::path link = dangling.root() / "config" / "mimeapps.list";
  const std::filesystem::path gone = dangling.root() / "dotfiles" / "mimeapps.list";
  std::filesystem::create_directories(link.parent_path());
  // A symlink may name a target that does not exist. The dotfiles folder is not created either, so
  // the link dangles from the outset.
  std::filesystem::create_symlink(gone, link);
  const int dangling_pid = dangling.start();
  ASSERT_TRUE(dangling.wait_for_log(kCoreRunning)) << read_text(dangling.root() / "client-0.out");
  EXPECT_EQ(dangling.log_lines_with("Failed to register"),
            std::vector<std::string>{"WARN [Setup] Failed to register the quenor link scheme: failed to make "
                                     "quenor-handler.desktop the default of x-scheme-handler/quenor in " +
                                     link.string() + ": " + link.string() + " is a dangling link"});
  // read_symlink gives the stored target without following it, so this fails if the link was
  // replaced by a regular file; the next check fails if the target was created through it.
  EXPECT_EQ(std::filesystem::read_symlink(link), gone);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(dangling.terminate(dangling_pid), 0);
}

}  // namespace
}  // namespace app_testing
