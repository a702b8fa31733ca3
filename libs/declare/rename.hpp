#pragma once

#include <string>
#include <string_view>

namespace declare {

// The renaming rules a record or enum may declare for all its fields or
// variants: "lowercase", "UPPERCASE", "PascalCase", "camelCase",
// "snake_case", "SCREAMING_SNAKE_CASE", "kebab-case",
// "SCREAMING-KEBAB-CASE". Fields are written in snake_case, variants in
// PascalCase; an unknown rule leaves the name as it is.
std::string rename_field(std::string_view rule, std::string_view snake_name);
std::string rename_variant(std::string_view rule, std::string_view pascal_name);

// "file_data" -> "fileData": the key under which a command argument travels.
std::string lower_camel_case(std::string_view snake_name);

}  // namespace declare
