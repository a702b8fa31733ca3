// The running client as another local account meets it: neither the data
// home nor any controller of the client's core is within its reach.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

// The account "nobody" stands for any other local user.
constexpr uid_t kOtherUid = 65534;
// The child takes this id for its real, effective and saved group, so permission bits granted to
// root's group do not help the probes.
constexpr gid_t kOtherGid = 65534;
// Logged when a start's core is up. The second start on the same home waits for the second
// occurrence, as the first start has already logged one.
constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

// One attempt at access. The text completes the failure message "another account could ...", and
// the callable returns true when the attempt succeeds, so the tests want false throughout.
struct Probe {
  std::string what;
  std::function<bool()> reaches;
};

// Permission is decided at open, for the file and for each directory on the way to it, so nothing
// needs to be read. A missing file gives false too.
bool opens(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool lists(const fs::path& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  ::closedir(listing);
  return true;
}

// On Linux a connect needs write permission on the socket file and search permission on its
// directories. A path with no listener gives false as well.
bool connects_unix(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Loopback TCP has no file modes, so a listener on this port would answer every local account;
// false means that nothing accepted the connection.
bool connects_tcp(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Runs every probe in a child process that has given up root for the other
// account's ids and groups; one answer per probe, in order.
std::string reached_as_other_account(const std::vector<Probe>& probes) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  // Giving up root cannot be undone, so it happens in a forked copy while the test itself stays
  // root. The copy has the parent's memory, which keeps the references captured by the probes
  // valid.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The order matters: changing groups needs root, so the user id goes last. Setting all three
    // user ids leaves no saved id to return to, and a failure ends the child before a probe could
    // run as root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
      ::_exit(2);
    }
    std::string answers;
    // One character per probe: of three probes with only the second succeeding the answer is
    // "010".
    for (const Probe& probe : probes) answers += probe.reaches() ? '1' : '0';
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    ssize_t written = ::write(channel[1], answers.data(), answers.size());
    ::_exit(written == static_cast<ssize_t>(answers.size()) ? 0 : 3);
  }
  ::close(channel[1]);
  std::string answers;
  char buffer[256];
  // The loop ends when read returns 0, which needs every write end closed: the parent's just
  // above, the child's when it exits.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return answers;
}

// Uses lstat, so a symbolic link reports its own mode. The mask drops the file type: a socket's
// 0140600 becomes 0600. A failed lookup gives 0, which matches neither mode expected below.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

struct Case {
  const char* name;
  // The profile; {open} is a socket path beside the data home.
  std::string profile;
  // Whether the core rejects it, so that the client runs its fallback.
  bool fallback;
};

// The client's log line for a configuration that failed validation and was replaced by the default
// minimal one. It is matched as exact text.
constexpr const char* kFallbackLine = "配置验证未通过，使用默认最小配置启动";

class LocalAccountTest : public ::testing::TestWithParam<Case> {};

// Starts the client twice: once to create its data home, then with the case's profile in place.
// While the second run is up, the probes are tried as the other account.
TEST_P(LocalAccountTest, AnotherAccountReachesNeitherTheDataHomeNorAController) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second local account (uid 65534)";
  const Case& c = GetParam();
  ClientHome client;
  // A home and runtime folder others may pass through, as a user's own
  // usually are: only the client's own modes keep the other account out.
  for (const fs::path& dir : {client.root(), client.root() / "data", client.runtime_dir()}) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  }
  // The client makes its data home on a first start; what the test writes
  // into it afterwards stands for what the client would have written.
  int first = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  ASSERT_EQ(client.terminate(first), 0);
  std::uint16_t controller_port = free_port();
  fs::path open_socket = client.root() / "open.sock";
  std::string profile = c.profile;
  // The placeholder is six characters long and has to be in every case's profile, since replace
  // throws when find returns npos.
  profile.replace(profile.find("{open}"), 6, open_socket.string());
  // Files written under this mask carry no group or other bits. The old mask is restored before
  // the client starts, because a child process inherits it.
  mode_t umask_before = ::umask(077);
  write_text(client.home() / "config.yaml",
             "# Tarnwell\n\nmixed-port: " + std::to_string(free_port()) +
                 "\nsocks-port: " + std::to_string(free_port()) + "\nport: " + std::to_string(free_port()) +
                 "\nexternal-controller: 127.0.0.1:" + std::to_string(controller_port) + "\n");
  write_text(client.home() / "profiles" / "L1.yaml", profile);
  write_text(client.home() / "profiles.yaml",
             "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
  ::umask(umask_before);
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning, 2)) << read_text(client.root() / "client-1.out");
  std::string log = client.app_log();
  // Compared both ways: the line must appear in the fallback case and must be absent in the other.
  EXPECT_EQ(log.find(kFallbackLine) != std::string::npos, c.fallback) << log;
  auto socket = client.controller_socket();
  ASSERT_TRUE(socket);
  // The client itself reaches its core, so a refusal below is the account's.
  EXPECT_EQ(unix_get(*socket, "/version").status, 200);

  const fs::path home = client.home();
  const std::vector<Probe> data_home = {
      {"list the data home", [&] { return lists(home); }},
      {"read profiles/L1.yaml", [&] { return opens(home / "profiles" / "L1.yaml"); }},
      {"read profiles.yaml", [&] { return opens(home / "profiles.yaml"); }},
      {"read tarnwell.yaml", [&] { return opens(home / "tarnwell.yaml"); }},
      {"read config.yaml", [&] { return opens(home / "config.yaml"); }},
      {"read kestrin.yaml", [&] { return opens(home / "kestrin.yaml"); }},
      {"read singleton-instance.json", [&] { return opens(home / "singleton-instance.json"); }},
      {"read logs/latest.log", [&] { return opens(home / "logs" / "latest.log"); }},
  };
  // A refused open and a missing file both answer '0', so these files are required to exist before
  // their answers are read.
  for (const fs::path& file : {home / "profiles" / "L1.yaml", home / "tarnwell.yaml", home / "logs" / "latest.log"}) {
    ASSERT_TRUE(fs::exists(file)) << file;
  }
  std::string data_answers = reached_as_other_account(data_home);
  // Guards the indexing below and catches the error texts: "child failed" has 12 characters, while
  // there are eight probes.
  ASSERT_EQ(data_answers.size(), data_home.size()) << data_answers;
  for (std::size_t i = 0; i < data_home.size(); ++i) {
    EXPECT_EQ(data_answers[i], '0') << "data home: another account could " << data_home[i].what;
  }

  const std::vector<Probe> controllers = {
      {"connect to the controller socket", [&] { return connects_unix(*socket); }},
      {"connect to a socket the profile named", [&] { return connects_unix(open_socket); }},
      {"connect to the template's TCP controller", [&] { return connects_tcp(controller_port); }},
  };
  std::string controller_answers = reached_as_other_account(controllers);
  ASSERT_EQ(controller_answers.size(), controllers.size()) << controller_answers;
  for (std::size_t i = 0; i < controllers.size(); ++i) {
    EXPECT_EQ(controller_answers[i], '0') << "controllers: another account could " << controllers[i].what;
  }
  EXPECT_EQ(mode_of(socket->parent_path()), 0700u);
  EXPECT_EQ(mode_of(*socket), 0600u);
  // The test still runs as root here, so these two checks show that the socket and the listener do
  // not exist, beyond being closed to the other account.
  EXPECT_FALSE(fs::exists(open_socket));
  EXPECT_FALSE(connects_tcp(controller_port));
  EXPECT_EQ(client.terminate(pid), 0);
}

// In the first case the rule's target PROXY is a defined group; in the second the rule names
// Nowhere, which nothing defines, so the core rejects it. Both ask for the {open} socket. The
// lambda makes the case name the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Runtimes, LocalAccountTest,
    ::testing::Values(
        Case{"GeneratedRuntime",
             "proxies:\n  - {name: A, type: ss, server: a.test, port: 443, cipher: aes-128-gcm, password: pw}\n"
             "proxy-groups:\n  - {name: PROXY, type: select, proxies: [A, DIRECT]}\n"
             "external-controller-unix: {open}\nexternal-controller: 0.0.0.0:9\nrules:\n  - MATCH,PROXY\n",
             false},
        Case{"FallbackRuntime",
             "proxies:\n  - {name: A, type: ss, server: a.test, port: 443, cipher: aes-128-gcm, password: pw}\n"
             "external-controller-unix: {open}\nrules:\n  - MATCH,Nowhere\n",
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app_testing
