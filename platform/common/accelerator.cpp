#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "platform/global_shortcut.hpp"

namespace platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::uint32_t> modifier(const std::string& name) {
  if (name == "shift") return kModShift;
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol" ||
      name == "cmdorcontrol" || name == "commandorctrl")
    return kModControl;
  if (name == "alt" || name == "option") return kModAlt;
  if (name == "super" || name == "meta" || name == "cmd" || name == "command" || name == "win") return kModWin;
  return std::nullopt;
}

constexpr std::pair<std::string_view, std::uint32_t> kNamedKeys[] = {
    {"space", 0x20},      {"enter", 0x0D},  {"return", 0x0D},    {"tab", 0x09},  {"escape", 0x1B},  {"esc", 0x1B},
    {"backspace", 0x08},  {"delete", 0x2E}, {"insert", 0x2D},    {"home", 0x24}, {"end", 0x23},     {"pageup", 0x21},
    {"pagedown", 0x22},   {"left", 0x25},   {"arrowleft", 0x25}, {"up", 0x26},   {"arrowup", 0x26}, {"right", 0x27},
    {"arrowright", 0x27}, {"down", 0x28},   {"arrowdown", 0x28}};

std::optional<std::uint32_t> key_code(const std::string& name) {
  std::string_view key = name;
  if (key.size() == 4 && key.starts_with("key")) key.remove_prefix(3);
  if (key.size() == 6 && key.starts_with("digit")) key.remove_prefix(5);
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return static_cast<std::uint32_t>('A' + (key[0] - 'a'));
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return static_cast<std::uint32_t>(key[0]);
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return static_cast<std::uint32_t>(0x70 + number - 1);
    return std::nullopt;
  }
  for (const auto& [text, code] : kNamedKeys)
    if (key == text) return code;
  return std::nullopt;
}

std::string key_name(std::uint32_t key) {
  if (key >= 'A' && key <= 'Z') return "Key" + std::string(1, static_cast<char>(key));
  if (key >= '0' && key <= '9') return "Digit" + std::string(1, static_cast<char>(key));
  if (key >= 0x70 && key <= 0x87) return "F" + std::to_string(key - 0x70 + 1);
  for (const auto& [text, code] : kNamedKeys)
    if (code == key) {
      std::string name(text);
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      return name;
    }
  return "VK" + std::to_string(key);
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view accelerator) {
  Shortcut shortcut;
  std::optional<std::uint32_t> key;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = accelerator.find('+', start);
    std::string_view token = accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start);
    std::string name = lower(token);
    if (name.empty()) return Error("invalid accelerator: " + std::string(accelerator));
    if (key) return Error("invalid accelerator, the key must come last: " + std::string(accelerator));
    if (auto flag = modifier(name)) {
      shortcut.modifiers |= *flag;
    } else if (auto code = key_code(name)) {
      key = code;
    } else {
      return Error("unknown key in accelerator: " + std::string(token));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return Error("accelerator without a key: " + std::string(accelerator));
  shortcut.key = *key;
  return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers & kModShift) out += "Shift+";
  if (shortcut.modifiers & kModControl) out += "Ctrl+";
  if (shortcut.modifiers & kModAlt) out += "Alt+";
  if (shortcut.modifiers & kModWin) out += "Super+";
  return out + key_name(shortcut.key);
}

}  // namespace platform
