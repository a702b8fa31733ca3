/*
 * Applies a named renaming rule to a field or variant name. Fields are taken as snake_case and
 * variants as PascalCase, so the same rule needs different steps for each. Kebab forms are made
 * from the snake form by swapping underscores for hyphens.
 */
#include "declare/rename.hpp"

#include <cctype>

namespace declare {
namespace {

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF, which a signed char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string pascal_from_snake(std::string_view name) {
  std::string out;
  bool capitalize = true;
  for (char c : name) {
    // Underscores are dropped and only raise the flag, so leading or repeated ones leave no trace:
    // "_file__data" becomes "FileData".
    if (c == '_') {
      capitalize = true;
    } else if (capitalize) {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      capitalize = false;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string snake_from_pascal(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Each capital after the first character starts a new word, so "FileData" gives "file_data"
    // but "IOError" gives "i_o_error".
    if (i > 0 && std::isupper(c)) out.push_back('_');
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::string replace_underscores(std::string s) {
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

}  // namespace

std::string rename_field(std::string_view rule, std::string_view name) {
  if (rule == "UPPERCASE" || rule == "SCREAMING_SNAKE_CASE") return upper(std::string(name));
  if (rule == "PascalCase") return pascal_from_snake(name);
  if (rule == "camelCase") return lower_camel_case(name);
  if (rule == "kebab-case") return replace_underscores(std::string(name));
  if (rule == "SCREAMING-KEBAB-CASE") return replace_underscores(upper(std::string(name)));
  // "lowercase" and "snake_case" also end here, since a field name is expected in that form
  // already.
  return std::string(name);
}

std::string rename_variant(std::string_view rule, std::string_view name) {
  if (rule == "lowercase") return lower(std::string(name));
  if (rule == "UPPERCASE") return upper(std::string(name));
  // Only the first letter changes, as a variant name has no underscores to join: "FileData"
  // becomes "fileData".
  if (rule == "camelCase") {
    std::string out(name);
    if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
  }
  if (rule == "snake_case") return snake_from_pascal(name);
  if (rule == "SCREAMING_SNAKE_CASE") return upper(snake_from_pascal(name));
  if (rule == "kebab-case") return replace_underscores(snake_from_pascal(name));
  if (rule == "SCREAMING-KEBAB-CASE") return replace_underscores(upper(snake_from_pascal(name)));
  return std::string(name);
}

std::string lower_camel_case(std::string_view name) {
  std::string out = pascal_from_snake(name);
  // The check keeps out[0] valid when the name is empty or consists only of underscores.
  if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

}  // namespace declare
