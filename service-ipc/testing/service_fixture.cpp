/*
 * Builds the surroundings of a service test: a fresh folder, environment variables that point into
 * it, and a runtime for the client. The variables are set before a service is started, because its
 * faults and its log path are passed through them. A nonzero process id marks a service that still
 * has to be stopped, and the requests it saw are read back from the log in the test's folder.
 */
#include "service-ipc/testing/service_fixture.hpp"

#include <chrono>
#include <fstream>
#include <random>

#include "json/decode.hpp"
#include "platform/environment.hpp"
#include "platform/identity.hpp"
#include "platform/program_data.hpp"
#include "service-ipc/management.hpp"

namespace service_testing {
namespace {

fs::path make_root() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("service-ipc-" + std::to_string(random() % 1000000000u));
    std::error_code ec;
    // True only when the folder was newly made, so a name already taken leads to another try and
    // no two tests share a root.
    if (fs::create_directory(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace

tarnwell_service_ipc::client::IpcConfig fast_config() {
  // The first value is the request timeout, which client tests expect in a message as "300 ms";
  // delays meant to cause a timeout must be longer.
  return {std::chrono::milliseconds(300), 3, std::chrono::milliseconds(20)};
}

void ServiceTest::SetUp() {
  root = make_root();
  ASSERT_FALSE(root.empty()) << "no temporary folder could be made";
  platform_root = root / "platform";
  fs::create_directories(root / "data");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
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
  // The service and the runtime go before the folder they may still be using. This also runs after
  // a failed SetUp, where each step finds nothing to do.
  stop_service();
  runtime.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

void ServiceTest::start_service(const std::string& faults) {
  if (faults.empty()) {
    // Clears the faults an earlier start in the same test may have left.
    platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  } else {
    platform::set_environment_variable("QUENOR_SERVICE_FAULTS", faults);
  }
  service_pid = start_registered_service();
  ASSERT_GT(service_pid, 0u);
}

void ServiceTest::stop_service() {
  if (service_pid != 0) stop_registered_service(service_pid);
  // Makes a second call do nothing, as when TearDown follows a test that stopped the service
  // itself.
  service_pid = 0;
}

std::vector<std::string> ServiceTest::request_log() const {
  // Read from the start on each call; a file that does not exist yet gives no lines.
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

// The qualified name is needed: a plain one would find this method again and recurse without end.
void ServiceTest::approve_standin_core() { service_testing::approve_standin_core(); }

void approve_standin_core() {
  auto program_data = platform::program_data_folder();
  ASSERT_TRUE(program_data.ok()) << program_data.error().chain();
  const fs::path service_root = *program_data / "tarnwell-service";
  fs::create_directories(service_root / "cores");
  fs::copy_file(STANDIN_CORE, service_root / "cores" / "kestrin-mihomo", fs::copy_options::overwrite_existing);
  // Hashes the source of the copy just made, so the recorded digest matches the installed bytes.
  auto digest = tarnwell_service_ipc::management::file_sha256(STANDIN_CORE);
  ASSERT_TRUE(digest.ok());
  std::ofstream(service_root / "approved-cores.json") << "{\"kestrin-mihomo.exe\":\"" << *digest << "\"}";
}

tarnwell_service_ipc::OwnerCredentials ServiceTest::credentials() const {
  auto sid = platform::process_user_sid();
  return {tarnwell_service_ipc::OwnerIdentity::windows(sid.ok() ? *sid : std::string()), (root / "data").string(),
          std::string(64, 'a')};
}

}  // namespace service_testing
