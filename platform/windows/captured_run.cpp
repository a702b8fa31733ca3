#include "platform/captured_run.hpp"

#include "platform/windows/collected_run.hpp"

namespace platform {
namespace {

CapturedRun captured(windows_impl::CollectedRun run) {
  return CapturedRun{run.exit_code, std::move(run.output), std::move(run.error), run.timed_out};
}

}  // namespace

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args) {
  QN_TRY(auto run, windows_impl::run_collected(program, args, {}, std::nullopt, false));
  return captured(std::move(run));
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit) {
  QN_TRY(auto run, windows_impl::run_collected(program, args, {}, limit, false));
  return captured(std::move(run));
}

}  // namespace platform
