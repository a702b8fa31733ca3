#pragma once

#include <memory>

#include "platform/linux/status_indicator.hpp"

namespace platform::gtk {

// The module's own maker of status-notifier items; the program asks the
// loaded toolkit for one instead.
std::unique_ptr<StatusIndicator> make_app_indicator(const StatusIndicator::Options& options);

}  // namespace platform::gtk
