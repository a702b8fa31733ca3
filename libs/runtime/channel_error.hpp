#pragma once

#include "error/error.hpp"

namespace runtime {

// "channel closed", with payload Closed: the other end of a channel is gone.
Error closed_error();

}  // namespace runtime
