#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace prfitem {

// A subscription URL as it is requested: parsed as an absolute URL and, when
// it has no query but its path holds "&" (a "?" typed as "&"), mended so the
// part after the first "&" becomes the query. Only http and https are
// accepted. Fails with "failed to parse
// subscription URL: {}, input: {}" showing the input masked.
Result<std::string> parse_subscription_url(std::string_view text);

}  // namespace prfitem
