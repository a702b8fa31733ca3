// The client's side of the installation: run the installer's preparation and
// read its verdict; and the elevated start the preparation makes.
#include <fmt/format.h>

#include "json/decode.hpp"
#include "platform/captured_run.hpp"
#include "platform/elevation.hpp"
#include "brookwend/text.hpp"
#include "service-ipc/management.hpp"
#include "service-ipc/reply_records.hpp"

namespace tarnwell_service_ipc::management {
namespace {

std::vector<std::string> preparation_arguments(const std::vector<RequestedCore>& cores, bool core_only,
                                               std::optional<std::uint32_t> gid, const std::string& prompt) {
  std::vector<std::string> args{"--prepare-install"};
  if (core_only) args.emplace_back("--core-only");
  if (gid) {
    args.emplace_back("--gid");
    args.push_back(std::to_string(*gid));
  }
  args.emplace_back("--prompt");
  args.push_back(prompt);
  for (const RequestedCore& core : cores) {
    args.emplace_back("--core");
    args.push_back(core.name);
    args.push_back(core.path.string());
  }
  return args;
}

// The first failure line of the output that decodes.
std::optional<InstallationVerificationError> failure_report(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!line.starts_with(kFailureMarker)) continue;
    auto report = json::from_text<InstallationVerificationError>(line.substr(kFailureMarker.size()));
    if (report.ok()) return std::move(report).value();
  }
  return std::nullopt;
}

}  // namespace

Status run_installer(const std::filesystem::path& installer, const std::vector<RequestedCore>& cores, bool core_only,
                     std::optional<std::uint32_t> gid, const std::string& prompt) {
  auto run = platform::run_captured(installer, preparation_arguments(cores, core_only, gid, prompt));
  if (!run.ok()) return std::move(run).error().context("failed to launch the service installer");
  if (run->exit_code == 0) return {};
  if (auto report = failure_report(run->standard_output)) {
    return Error(report->to_text()).with(std::move(*report));
  }
  return Error(fmt::format("service installation failed: {} {}", brookwend::lossy_utf8(run->standard_output),
                           brookwend::lossy_utf8(run->standard_error)));
}

Status run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto code = platform::run_elevated(program, args);
  if (!code.ok()) return std::move(code).error().context("failed to elevate the service installer");
  if (*code != 0) return Error(fmt::format("elevated installer failed with exit code {}", *code));
  return {};
}

}  // namespace tarnwell_service_ipc::management
