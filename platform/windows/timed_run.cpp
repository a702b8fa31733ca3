#include "platform/timed_run.hpp"

#include "platform/windows/collected_run.hpp"

namespace platform {

Result<TimedRun> run_with_limit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir, std::chrono::milliseconds limit) {
  QN_TRY(auto run, windows_impl::run_collected(program, args, working_dir, limit, true));
  return TimedRun{run.exit_code, std::move(run.output), run.timed_out};
}

}  // namespace platform
