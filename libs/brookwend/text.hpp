#pragma once

#include <string>
#include <string_view>

namespace brookwend {

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view text);

// The text with each byte that starts no valid UTF-8 sequence as U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Trims Unicode white space (as UTF-8) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// Appends the backslash escape of a quote, a backslash, a line feed, a
// carriage return or a tab; false for any other character.
bool append_common_escape(std::string& out, char c);

// The debug form of a text: double-quoted, with quotes, backslashes and
// control characters escaped.
void append_debug_quoted(std::string& out, std::string_view text);

// True when `target` is `prefix` itself or one of its "::" sub-targets.
bool is_target_or_child(std::string_view target, std::string_view prefix);

}  // namespace brookwend
