#include "platform/environment.hpp"
#include "service-ipc/testing/service_fixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "json/decode.hpp"
#include "platform/linux/local_socket.hpp"
#include "platform/linux/service_table.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/pipe_name.hpp"
#include "service-ipc/ipc_command.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/pipe_server_check.hpp"

extern char** environ;

namespace service_testing {

tarnwell_service_ipc::client::IpcConfig fast_config() {
  return {std::chrono::milliseconds(300), 3, std::chrono::milliseconds(20)};
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  return pid;
}

void kill_and_reap(pid_t pid, int signal) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  ::waitpid(pid, nullptr, 0);
}

void ServiceTest::SetUp() {
  char pattern[] = "/tmp/service-ipc-XXXXXX";
  root = ::mkdtemp(pattern);
  platform_root = root / "platform";
  fs::create_directories(root / "data");
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  platform::set_environment_variable("QUENOR_PLATFORM_ROOT", platform_root.string());
  platform::set_environment_variable("XDG_RUNTIME_DIR", (root / "run").string());
  platform::set_environment_variable("XDG_DATA_HOME", (root / "data").string());
  platform::set_environment_variable("XDG_STATE_HOME", (root / "state").string());
  platform::set_environment_variable("QUENOR_SERVICE_REQUEST_LOG", (root / "requests.jsonl").string());
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  auto built = runtime::Runtime::build();
  ASSERT_TRUE(built.ok());
  runtime.emplace(std::move(built).value());
  run([]() -> runtime::Task<void> { co_await tarnwell_service_ipc::client::set_config(fast_config()); });
}

void ServiceTest::TearDown() {
  stop_service();
  runtime.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

void ServiceTest::start_service(const std::string& faults) {
  if (faults.empty()) {
    platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  } else {
    platform::set_environment_variable("QUENOR_SERVICE_FAULTS", faults);
  }
  service_pid = start_registered_service();
  ASSERT_GT(service_pid, 0);
}

void ServiceTest::stop_service() {
  kill_and_reap(service_pid, SIGTERM);
  service_pid = -1;
}

std::vector<std::string> ServiceTest::request_log() const {
  std::ifstream in(root / "requests.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ServiceTest::request_paths() const {
  std::vector<std::string> paths;
  for (const std::string& line : request_log()) {
    auto value = json::parse(line);
    if (value.ok()) paths.emplace_back(value->as_object().at("path").as_string());
  }
  return paths;
}

void ServiceTest::approve_standin_core() { service_testing::approve_standin_core(platform_root); }

pid_t start_registered_service() {
  pid_t pid = spawn(STANDIN_SERVICE, {});
  auto path = platform::pipe_path(tarnwell_service_ipc::kServicePipe);
  if (pid <= 0 || !path.ok()) return -1;
  for (int i = 0; i < 500; ++i) {
    auto attempt = platform::linux_impl::try_connect_local(*path);
    if (attempt.fd >= 0) {
      ::close(attempt.fd);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::service_manager::ServiceInfo info;
  info.state = platform::service_manager::State::Running;
  info.pid = static_cast<std::uint32_t>(pid);
  info.binary_path = STANDIN_SERVICE;
  info.start_name = "LocalSystem";
  if (!platform::linux_impl::set_service_entry(tarnwell_service_ipc::execution::kServiceName, info).ok()) return -1;
  return pid;
}

void approve_standin_core(const fs::path& platform_root) {
  const fs::path service_root = platform_root / "ProgramData" / "tarnwell-service";
  fs::create_directories(service_root / "cores");
  fs::copy_file(STANDIN_CORE, service_root / "cores" / "kestrin-mihomo", fs::copy_options::overwrite_existing);
  auto digest = tarnwell_service_ipc::management::file_sha256(STANDIN_CORE);
  ASSERT_TRUE(digest.ok());
  std::ofstream(service_root / "approved-cores.json") << "{\"kestrin-mihomo.exe\":\"" << *digest << "\"}";
}

tarnwell_service_ipc::OwnerCredentials ServiceTest::credentials() const {
  return {tarnwell_service_ipc::OwnerIdentity::windows(platform::linux_impl::unix_user_sid(::getuid())),
          (root / "data").string(), std::string(64, 'a')};
}

}  // namespace service_testing
