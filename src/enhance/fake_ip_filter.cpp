/*
 * Walks the text once, line by line, and copies it with some list items quoted.
 * quote_fake_ip_filter remembers whether it is inside a `fake-ip-filter:` block and how deep that
 * key is indented; wants_quotes picks the items and quoted_item wraps them. A "\r" before the line
 * break is dropped.
 */
#include "enhance/fake_ip_filter.hpp"

namespace mihomo_yaml {

namespace {

// Doubles inner single quotes, as a single-quoted YAML scalar requires: +.a'b becomes '+.a''b'.
std::string quoted_item(std::string_view item) {
  std::string out = "'";
  for (char c : item) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

bool wants_quotes(std::string_view item) {
  if (item.empty() || item.front() == '"' || item.front() == '\'') return false;
  return item.find('*') != std::string_view::npos || item.front() == '+' || item.front() == '.';
}

}  // namespace

std::string quote_fake_ip_filter(std::string_view yaml_text) {
  std::string out;
  out.reserve(yaml_text.size() + 64);
  bool in_block = false;
  std::size_t block_indent = 0;
  std::size_t start = 0;
  while (start < yaml_text.size()) {
    std::size_t end = yaml_text.find('\n', start);
    std::string_view line =
        yaml_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? yaml_text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) indent = line.size();
    std::string_view content = line.substr(indent);
    // YAML lets a list sit at the same indent as its key, so a line no deeper than the key ends
    // the block unless it is an item.
    if (in_block && indent <= block_indent) in_block = content.starts_with("- ");
    if (!in_block && content == "fake-ip-filter:") {
      block_indent = indent;
      in_block = true;
    } else if (in_block && indent >= block_indent && content.starts_with("- ") && wants_quotes(content.substr(2))) {
      out += line.substr(0, indent + 2);
      out += quoted_item(content.substr(2));
      out += '\n';
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace mihomo_yaml
