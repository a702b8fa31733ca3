#pragma once

#include <string>
#include <vector>

namespace kestrin {

// The interface language of a fresh installation from the user's preferred
// languages (first one only, names such as en-US): the locale of our
// translation tables it maps to, else "zh".
std::string language_for(const std::vector<std::string>& preferred);

}  // namespace kestrin
