#pragma once

#include <functional>
#include <string_view>

namespace runtime {

// Receives one line for every task failure nobody else will see: a detached
// task that ended with an exception, or a blocking job whose caller left.
// The default writes the line to standard error. Logging installs its own
// sink at start-up; the sink may be called from any runtime thread.
using FailureSink = std::function<void(std::string_view line)>;

void set_failure_sink(FailureSink sink);
void report_failure(std::string_view line);

}  // namespace runtime
