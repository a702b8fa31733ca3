// The setup program from a fresh machine to its success box, the consent
// answered at once: the installer run, staging, both core tests, the
// client's start and its system proxy. Record only.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "platform/registry.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
namespace registry = platform::registry;

// Needs the right to create a network namespace. The new one has only a loopback interface, and
// that is down, so it must be brought up before the local server can be reached. False means that
// one of the steps failed.
bool enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first, so that adding IFF_UP keeps the others.
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (fd >= 0) ::close(fd);
  return up;
}

// Fifty nodes with addresses from a range reserved for documentation, so none names a real host.
// The doubled braces come out as single ones.
std::string subscription() {
  std::string text = "proxies:\n";
  for (int i = 1; i <= 50; ++i) {
    text += fmt::format(
        "  - {{name: node-{0}, type: ss, server: 192.0.2.{0}, port: 8388, cipher: aes-128-gcm, "
        "password: pw}}\n",
        i);
  }
  return text;
}

// A fresh machine below `root`: the user's folders, Internet Settings with
// no proxy, the test authority trusted and the consent answered Yes.
void prepare_machine(const fs::path& root, const std::string& ca_pem) {
  for (const char* dir : {"user", "temp", "data", "run", "platform/hooks", "platform/dialogs", "platform/certificates"})
    fs::create_directories(root / dir);
  fs::permissions(root / "run", fs::perms::owner_all);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("QUENOR_PLATFORM_ROOT", (root / "platform").c_str(), 1);
  ::setenv("HOME", (root / "user").c_str(), 1);
  ::setenv("TMPDIR", (root / "temp").c_str(), 1);
  ::unsetenv("DISPLAY");
  std::ofstream(root / "platform" / "hooks" / "dialog-responder");
  // 6 is the Windows API's IDYES. Each of these streams is a temporary that closes at the end of
  // its statement, so the files are complete before the setup starts.
  std::ofstream(root / "platform" / "dialogs" / "answers") << "6\n";
  std::ofstream(root / "platform" / "certificates" / "roots.pem") << ca_pem;
  auto key = registry::Key::create(registry::Root::CurrentUser,
                                   "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                   registry::Access::SetValue);
  if (key.ok()) (void)key->set_value("ProxyEnable", registry::Value::dword(0));
}

int run_setup() {
  char* argv[] = {const_cast<char*>(SETUP_TEST_PROGRAM), nullptr};
  pid_t pid = -1;
  // Passing environ hands the setup the variables set in prepare_machine. The call returns an
  // error number instead of setting errno.
  if (::posix_spawn(&pid, SETUP_TEST_PROGRAM, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A setup ended by a signal gives -1, like a failed spawn, so any result but 0 counts as a
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The client and its core, started from the installed folder.
void end_programs_under(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes, which also keeps std::stoi from failing below.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // A process can end during the scan or refuse the read; the error code then skips it instead
    // of throwing.
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.string().rfind(dir.string(), 0) == 0) ::kill(std::stoi(name), SIGKILL);
  }
}

void BM_FreshMachineToSuccessBox(benchmark::State& state) {
  network::testing::TestAuthority authority;
  // The port can be fixed because the private network namespace has no other listeners. The
  // authority is declared first and so outlives the server that holds its address.
  network::testing::SubscriptionServer server(network::testing::ServerTls::Modern, &authority, 8443);
  server.route("/free.yaml", network::testing::respond(subscription()));
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = "/tmp/qn-setup-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern.data());
    prepare_machine(root, authority.ca_pem());
    state.ResumeTiming();
    const int code = run_setup();
    state.PauseTiming();
    // This does not leave the loop body, so the programs are still ended and the folder removed.
    if (code != 0) state.SkipWithError("the setup did not end with its success box");
    // Comes before the removal, as running programs could still write below the root.
    end_programs_under(root / "platform" / "ProgramFiles");
    std::error_code ec;
    fs::remove_all(root, ec);
    state.ResumeTiming();
  }
}
// Each repetition is one full setup on a new root, and only the aggregates of the five are
// printed. Real time is used because the work happens in other processes, whose CPU time is not
// this one's.
BENCHMARK(BM_FreshMachineToSuccessBox)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: the namespace is the calling thread's.
  if (!enter_private_network()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
