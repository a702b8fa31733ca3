#pragma once

#include <string>

#include "error/result.hpp"

namespace cmd::profile {

// The reply detail of a failed import: the legacy-TLS explanation when some
// message of the chain carries it, else "导入订阅失败: " and the whole chain.
std::string import_failure_detail(const Error& error);

}  // namespace cmd::profile
