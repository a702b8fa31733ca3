#pragma once

#include "error/result.hpp"

// The setup in one pass: single instance, subscription URL, machine checks,
// consent, download and inspection, install (installer.hpp), digests,
// staging (preset/staging.hpp), core tests (core_test.hpp), the second
// machine check, the publishing rename, the client's start and the wait for
// its system proxy. The user's own choices (no consent, refused elevation)
// end without error; any other failure is a sentence for the error box.
namespace setup {

Status run();

// The error box of a failed run, and the exit code: 1 after a failure, else 0.
int finish(const Status& outcome);

}  // namespace setup
