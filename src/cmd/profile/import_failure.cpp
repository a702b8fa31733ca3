#include "cmd/profile/import_failure.hpp"

#include <fmt/format.h>

namespace cmd::profile {

std::string import_failure_detail(const Error& error) {
  for (const std::string& message : error.messages()) {
    if (message.find("TLS 1.0/1.1") != std::string::npos) return message;
  }
  return fmt::format("导入订阅失败: {:#}", error);
}

}  // namespace cmd::profile
