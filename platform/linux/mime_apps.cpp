#include "platform/linux/mime_apps.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace platform::linux_impl {
namespace {

constexpr std::string_view kDefaultsGroup = "[Default Applications]";

// Key files ignore the blanks around keys, values and group names.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

bool is_group_header(std::string_view line) {
  const std::string_view text = trimmed(line);
  return text.starts_with('[') && text.ends_with(']');
}

// The value of a line that sets `key`.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) return std::nullopt;
  return trimmed(line.substr(equals + 1));
}

std::vector<std::string_view> desktop_ids(std::string_view value) {
  std::vector<std::string_view> ids;
  for (std::string_view id : split(value, ';')) {
    if (!trimmed(id).empty()) ids.push_back(trimmed(id));
  }
  return ids;
}

}  // namespace

std::optional<std::string> with_default_application(std::string_view text, std::string_view mime_type,
                                                    std::string_view desktop_id) {
  const std::vector<std::string_view> lines = split(text, '\n');
  std::vector<std::size_t> settings;  // the lines that set the type's defaults
  std::optional<std::size_t> first_header;
  bool in_defaults = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_group_header(lines[i])) {
      in_defaults = trimmed(lines[i]) == kDefaultsGroup;
      if (in_defaults && !first_header) first_header = i;
      continue;
    }
    if (in_defaults && value_of(lines[i], mime_type)) settings.push_back(i);
  }
  const std::vector<std::string_view> current =
      settings.empty() ? std::vector<std::string_view>{} : desktop_ids(*value_of(lines[settings.front()], mime_type));
  // A repeated key is read as its last line: one line only is unambiguous.
  if (settings.size() == 1 && !current.empty() && current.front() == desktop_id) return std::nullopt;

  std::string entry = fmt::format("{}={};", mime_type, desktop_id);
  for (std::string_view id : current) {
    if (id != desktop_id) entry += fmt::format("{};", id);
  }
  std::string out;
  const auto add = [&out](std::string_view line) {
    out += line;
    out += '\n';
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!settings.empty() && i == settings.front()) {
      add(entry);
      continue;
    }
    if (std::find(settings.begin(), settings.end(), i) != settings.end()) continue;
    add(lines[i]);
    if (settings.empty() && first_header == i) add(entry);
  }
  if (!first_header) {
    if (!out.empty()) add("");
    add(kDefaultsGroup);
    add(entry);
    return out;
  }
  // The file's last line keeps the end it had.
  if (!text.empty() && !text.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace platform::linux_impl
