// The installer's preparation mode: read the options, stage the installer,
// the service and the cores in a private folder, elevate the staged
// installer, and verify the installation through the service.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/private_fs.hpp"
#include "runtime/runtime.hpp"
#include "service-ipc/client.hpp"
#include "brookwend/text.hpp"
#include "service-ipc/management.hpp"

namespace tarnwell_service_ipc::management {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr std::string_view kProgramSuffix = ".exe";
#else
constexpr std::string_view kProgramSuffix = "";
#endif

constexpr std::string_view kCoreNames[] = {"kestrin-mihomo.exe", "kestrin-mihomo-alpha.exe"};
constexpr int kStagingAttempts = 100;

struct Options {
  bool ensure = false;
  bool core_only = false;
  std::vector<RequestedCore> cores;
  std::string prompt = std::string(kDefaultPrompt);
  std::optional<std::uint32_t> gid;
};

Result<std::uint32_t> parse_gid(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return Error(fmt::format("invalid digit found in string: {}", brookwend::lossy_utf8(text)));
  }
  return value;
}

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    const std::size_t left = args.size() - i - 1;
    if (!brookwend::is_valid_utf8(option))
      return Error(fmt::format("unknown preparation argument: {}", brookwend::lossy_utf8(option)));
    if (option == "--ensure") {
      options.ensure = true;
    } else if (option == "--core-only") {
      options.core_only = true;
    } else if (option == "--core") {
      if (left == 0) return Error("--core requires a name and path");
      if (left == 1) return Error("--core requires a path");
      if (!brookwend::is_valid_utf8(args[i + 1])) return Error("invalid core name");
      options.cores.push_back(RequestedCore{args[i + 1], fs::path(args[i + 2])});
      i += 2;
    } else if (option == "--prompt") {
      if (left == 0) return Error("--prompt requires text");
      options.prompt = args[++i];
    } else if (option == "--gid") {
      if (left == 0) return Error("--gid requires an ID");
      QN_TRY(options.gid, parse_gid(args[++i]));
    } else {
      return Error(fmt::format("unknown preparation argument: {}", option));
    }
  }
  return options;
}

// A folder of our own, created new and private, so that nobody can swap a
// staged file before it is elevated.
class StagingFolder {
 public:
  static Result<StagingFolder> create() {
    QN_TRY(auto temp, platform::temp_dir());
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      fs::path path = temp / fmt::format("tarnwell-install-{}-{}-{}", ::getpid(), ns, attempt);
      QN_TRY(bool created, platform::create_private_directory(path));
      if (created) return StagingFolder(std::move(path));
    }
    return Error("could not create installation staging directory");
  }
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Status copy_staged(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec)
    return Error::from_os(ec.value(),
                          fmt::format("failed to copy {} to {}: {}", from.string(), to.string(), ec.message()));
  return {};
}

bool accepted_core_name(std::string_view name) {
  for (std::string_view accepted : kCoreNames) {
    if (name == accepted) return true;
  }
  return false;
}

struct Staged {
  std::vector<std::string> elevated_args;
  std::vector<CoreRequirement> requirements;
};

Status stage_cores(const Options& options, const StagingFolder& staging, Staged& staged) {
  for (const RequestedCore& core : options.cores) {
    if (!accepted_core_name(core.name)) return Error(fmt::format("unsupported core name {}", core.name));
    std::error_code ec;
    if (!fs::is_regular_file(core.path, ec)) {
      return Error(fmt::format("requested core {} is unavailable at {}", core.name, core.path.string()));
    }
    const fs::path copy = staging.path() / core.name;
    if (fs::exists(copy, ec)) return Error(fmt::format("duplicate core name {}", core.name));
    QN_CHECK(copy_staged(core.path, copy));
    QN_TRY(auto digest, file_sha256(copy));
    staged.elevated_args.insert(staged.elevated_args.end(), {"--install-core", copy.string(), "--sha256", digest});
    staged.requirements.push_back(CoreRequirement{core.name, digest});
  }
  if (options.cores.empty()) return Error("no core executable is available; run prebuild or restore the bundled cores");
  return {};
}

Result<InstallationStatus> query(runtime::Runtime& runtime, std::vector<CoreRequirement> requirements,
                                 bool want_digest) {
  return runtime.handle().block_on(
      [requirements = std::move(requirements), want_digest]() -> runtime::Task<Result<InstallationStatus>> {
        co_return co_await client::installation_status(requirements, want_digest);
      });
}

bool fits(const Result<InstallationStatus>& status, const std::vector<CoreRequirement>& requirements,
          const std::optional<std::string>& expected_service) {
  if (!status.ok() || !status->satisfies(requirements)) return false;
  return !expected_service || status->service_sha256 == *expected_service;
}

Result<fs::path> stage_named(const fs::path& source, const StagingFolder& staging, std::string_view missing_name) {
  if (!source.has_filename()) return Error(std::string(missing_name));
  fs::path copy = staging.path() / source.filename();
  QN_CHECK(copy_staged(source, copy));
  return copy;
}

// The copy about to be elevated must still be the installer that runs now.
Status check_staged_installer(const fs::path& source, const fs::path& staged) {
  QN_TRY(auto expected, file_sha256(source));
  QN_TRY(auto actual, file_sha256(staged));
  if (expected != actual) return Error("staged installer does not match the running installer");
  return {};
}

Status write_failure_line(const InstallationStatus& status) {
  InstallationVerificationError report{status};
  std::string line(kFailureMarker);
  report.write_json(line);
  line.push_back('\n');
  static std::mutex output;
  std::lock_guard guard(output);
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    return Error::from_os(errno, "failed to write the installation failure line");
  }
  return {};
}

}  // namespace

Result<Preparation> install_service_and_cores(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "--prepare-install") return Preparation::NotPreparation;
  QN_TRY(auto options, parse_options(args));
  QN_TRY(auto installer, platform::current_exe_path());
  const fs::path service = installer.parent_path() / fmt::format("tarnwell-service{}", kProgramSuffix);
  QN_TRY(auto staging, StagingFolder::create());

  Staged staged;
  if (!options.core_only) staged.elevated_args.emplace_back("--install-service");
  QN_CHECK(stage_cores(options, staging, staged));
  std::optional<std::string> expected_service;
  if (!options.core_only) {
    QN_TRY(auto digest, file_sha256(service));
    expected_service = std::move(digest);
  }
  QN_TRY(auto runtime, runtime::Runtime::build(runtime::RuntimeOptions{1}));

  if (options.ensure) {
    auto status = query(runtime, staged.requirements, !options.core_only);
    if (fits(status, staged.requirements, expected_service)) return Preparation::Done;
    if (!options.core_only) staged.elevated_args.emplace_back("--ensure-service");
  }
  QN_TRY(auto staged_installer, stage_named(installer, staging, "installer has no name"));
  if (!options.core_only) QN_CHECK(stage_named(service, staging, "service has no name"));
  QN_CHECK(check_staged_installer(installer, staged_installer));
  QN_CHECK(run_elevated(staged_installer, staged.elevated_args));
  if (options.core_only) return Preparation::Done;

  auto status = query(runtime, staged.requirements, true);
  if (!status.ok()) {
    return std::move(status).error().context("installation finished but its approved cores could not be verified");
  }
  if (fits(status, staged.requirements, expected_service)) return Preparation::Done;
  QN_CHECK(write_failure_line(*status));
  InstallationVerificationError report{std::move(status).value()};
  return Error(report.to_text()).with(std::move(report));
}

}  // namespace tarnwell_service_ipc::management
