#include "platform/pipe_name.hpp"

#include "platform/common/pipe_name_rule.hpp"
#include "platform/windows/wide.hpp"

namespace platform {

// The pipe itself: the system compares its names without regard to case.
Result<std::filesystem::path> pipe_path(std::string_view pipe_name) {
  QN_TRY(std::string_view rest, common::pipe_name_rest(pipe_name));
  return std::filesystem::path(windows_impl::wide(std::string(kPipePrefix) + std::string(rest)));
}

}  // namespace platform
