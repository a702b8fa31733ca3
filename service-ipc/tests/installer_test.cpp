#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "platform/captured_run.hpp"
#include "platform/program_data.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/pipe_server_check.hpp"
#include "service-ipc/testing/service_fixture.hpp"
#include "standins/service/service_control.hpp"

namespace tarnwell_service_ipc::management {
namespace {

using service_testing::ServiceTest;
namespace fs = std::filesystem;

// Adjacent literals join into one line of JSON, as the report must fit on the marker's line. Its
// missing core is what the expected message later names.
const std::string kReport =
    R"({"status":{"service_sha256":"ab","protocol":{"build_version":"2.8.2","protocol":{"epoch":2,"revision":6},)"
    R"("min_client_revision":5},"cores":[{"name":"kestrin-mihomo.exe","availability":{"state":"missing"}}],)"
    R"("core_busy":false}})";

// How the installer's standard error ends its lines.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// The command line the manager starts the installed service with.
std::string installed_service_command() {
  const fs::path program =
      platform::program_data_folder().value() / "tarnwell-service" / "bin" / service_standin::kServiceProgram;
#ifdef _WIN32
  // The quotes keep a path that contains spaces together as one program name.
  return "\"" + program.string() + "\"";
#else
  return program.string();
#endif
}

class InstallerTest : public ServiceTest {
 protected:
  // Also after a failed installation, which may have started the service.
  void TearDown() override {
    (void)platform::run_captured(STANDIN_SERVICE_UNINSTALL, {});
    // Comes after the uninstaller, which still needs the fixture's platform. Its result is dropped
    // because many tests have nothing installed.
    ServiceTest::TearDown();
  }

  // The temporary stream closes the file at the end of its statement; a script still open for
  // writing could fail to execute.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = root / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
  }

  Status install(std::vector<RequestedCore> cores, bool core_only = false) {
    return run_installer(STANDIN_SERVICE_INSTALL, cores, core_only, std::nullopt, std::string(kDefaultPrompt));
  }

  void set_hook(const std::string& name) {
    fs::create_directories(platform_root / "hooks");
    std::ofstream(platform_root / "hooks" / name) << "";
  }
};

TEST_F(InstallerTest, ExitCodeAndFailureLineDecideTheOutcome) {
  const std::string line = std::string(kFailureMarker) + kReport;
  // Exit code zero decides for success even though a failure line was printed.
  EXPECT_TRUE(run_installer(script("zero", "echo '" + line + "'\nexit 0\n"), {}, false, std::nullopt, "p").ok());

  // The first marker line holds broken JSON and the second a valid report ended by CR LF, so the
  // search must go on past the broken one and tolerate the carriage return.
  auto reported = run_installer(
      script("report", "echo '" + std::string(kFailureMarker) + "{broken'\nprintf '%s\\r\\n' '" + line + "'\nexit 1\n"),
      {}, false, std::nullopt, "p");
  ASSERT_FALSE(reported.ok());
  EXPECT_EQ(reported.error().message(),
            "installation finished without satisfying the requested service and cores; kestrin-mihomo.exe: missing");
  // The typed error stays reachable, which lets a caller read the reported status instead of
  // parsing the message.
  ASSERT_NE(reported.error().find<InstallationVerificationError>(), nullptr);
  EXPECT_EQ(reported.error().find<InstallationVerificationError>()->status.service_sha256, "ab");

  auto plain =
      run_installer(script("plain", "printf ' out\\n'\nprintf 'err \\n' >&2\nexit 1\n"), {}, false, std::nullopt, "p");
  ASSERT_FALSE(plain.ok());
  // Both streams are joined untrimmed with one space before each: " out\n" gives the double space
  // after the colon, and "err \n" keeps its trailing space.
  EXPECT_EQ(plain.error().message(), "service installation failed:  out\n err \n");
  EXPECT_EQ(plain.error().find<InstallationVerificationError>(), nullptr);

  // A program that cannot be started has its own message, distinct from one that ran and failed.
  auto missing = run_installer(root / "absent", {}, false, std::nullopt, "p");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "failed to launch the service installer");
}

TEST_F(InstallerTest, ArgumentsReachTheInstallerInOrder) {
  const fs::path args = root / "args";
  // The quoted "$@" writes one argument per line and keeps "Install it" whole, so a wrongly split
  // prompt would show up as an extra line.
  auto ran = run_installer(script("echo", "for a in \"$@\"; do echo \"$a\"; done > " + args.string() + "\n"),
                           {{"kestrin-mihomo.exe", "/c/k"}}, true, 42, "Install it");
  ASSERT_TRUE(ran.ok());
  std::ifstream in(args);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "--prepare-install\n--core-only\n--gid\n42\n--prompt\nInstall it\n--core\nkestrin-mihomo.exe\n/c/k\n");
}

TEST_F(InstallerTest, PreparationRefusesBadRequestsWithItsTexts) {
  struct Case {
    std::vector<RequestedCore> cores;
    bool core_only;
    std::string error;
  };
  // In order: a name without its .exe suffix, the same name twice, a path that does not exist, and
  // a core-only request that names no core.
  const std::vector<Case> cases{
      {{{"kestrin-mihomo", STANDIN_CORE}}, false, "unsupported core name kestrin-mihomo"},
      {{{"kestrin-mihomo.exe", STANDIN_CORE}, {"kestrin-mihomo.exe", STANDIN_CORE}},
       false,
       "duplicate core name kestrin-mihomo.exe"},
      {{{"kestrin-mihomo.exe", (root / "gone").string()}},
       false,
       "requested core kestrin-mihomo.exe is unavailable at " + (root / "gone").string()},
      {{}, true, "no core executable is available; run prebuild or restore the bundled cores"},
  };
  for (const Case& c : cases) {
    auto refused = install(c.cores, c.core_only);
    ASSERT_FALSE(refused.ok());
    // Standard output is empty here, so its separating space and that of standard error meet as
    // two spaces before the text.
    EXPECT_EQ(refused.error().message(), "service installation failed:  " + c.error + kLineEnd);
  }
}

TEST_F(InstallerTest, DeclinedElevationFailsTheInstallation) {
  set_hook("decline-elevation");
  auto declined = install({{"kestrin-mihomo.exe", STANDIN_CORE}});
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error().message(),
            "service installation failed:  failed to elevate the service installer: the elevation was declined\n");
}

TEST_F(InstallerTest, FullInstallLeavesARegisteredServiceReportingItsDigest) {
  auto done = install({{"kestrin-mihomo.exe", STANDIN_CORE}});
  ASSERT_TRUE(done.ok()) << done.error().chain();
  auto service = platform::service_manager::query_service(execution::kServiceName);
  ASSERT_TRUE(service.ok());
  EXPECT_EQ(service->state, platform::service_manager::State::Running);
  EXPECT_EQ(service->start_name, "LocalSystem");
  EXPECT_EQ(service->binary_path, installed_service_command());

  // The requirement carries the digest of the source file, so the installed core must be an
  // identical copy to satisfy it.
  auto core_digest = file_sha256(STANDIN_CORE);
  ASSERT_TRUE(core_digest.ok());
  std::vector<CoreRequirement> requirements{{"kestrin-mihomo.exe", *core_digest}};
  auto status = run([&]() -> runtime::Task<Result<InstallationStatus>> {
    co_return co_await client::installation_status(requirements, true);
  });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_EQ(status->service_sha256, file_sha256(STANDIN_SERVICE).value());
  EXPECT_TRUE(status->satisfies(requirements));

  // Set only after the installation has succeeded. From here an attempt to elevate would fail, so
  // exit code zero shows that --ensure found nothing to do.
  set_hook("decline-elevation");
  auto ensured = platform::run_captured(
      STANDIN_SERVICE_INSTALL, {"--prepare-install", "--ensure", "--core", "kestrin-mihomo.exe", STANDIN_CORE});
  ASSERT_TRUE(ensured.ok());
  EXPECT_EQ(ensured->exit_code, 0) << "a fitting installation elevates nothing: " << ensured->standard_error;

  ASSERT_EQ(platform::run_captured(STANDIN_SERVICE_UNINSTALL, {})->exit_code, 0);
  auto gone = platform::service_manager::query_service(execution::kServiceName);
  ASSERT_FALSE(gone.ok());
  // The system error is looked up inside the chain, since the code must tell a service that is
  // gone from a query that failed for another reason.
  ASSERT_NE(gone.error().find<platform::SystemError>(), nullptr) << gone.error().chain();
  EXPECT_EQ(gone.error().find<platform::SystemError>()->code, platform::service_manager::kErrorServiceDoesNotExist);
}

TEST(ManagementTest, QuotesArgumentsTheWayCommandLineToArgvReadsThem) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  for (const Case& c : std::vector<Case>{{"plain", R"("plain")"},
                                         {"two words", R"("two words")"},
                                         {R"(C:\dir\)", R"("C:\dir\\")"},
                                         {R"(say "hi")", R"("say \"hi\"")"},
                                         {R"(a\"b)", R"("a\\\"b")"},
                                         {R"(a\b)", R"("a\b")"},
                                         {"", R"("")"}}) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(ManagementTest, DigestOfAnEmptyFile) {
  const fs::path path = fs::temp_directory_path() / "service-ipc-empty-digest";
  std::ofstream(path).close();
  EXPECT_EQ(file_sha256(path).value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  fs::remove(path);
  // The starting "x" shows that to_hex appends to the string rather than replacing it; 0x00 shows
  // that leading zeros are kept.
  std::string hex = "x";
  const unsigned char bytes[] = {0x00, 0xab, 0xff};
  to_hex(bytes, 3, hex);
  EXPECT_EQ(hex, "x00abff");
}

}  // namespace
}  // namespace tarnwell_service_ipc::management
