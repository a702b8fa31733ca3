#pragma once

#include <cstddef>
#include <string>

// A /rules reply as the core sends it: `count` rules of mixed types, with
// payloads and policy names (non-ASCII among them) as a large subscription has.
std::string make_rules_reply(std::size_t count);
