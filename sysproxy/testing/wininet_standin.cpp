#include "sysproxy/testing/wininet_standin.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/known_folders.hpp"

namespace sysproxy::testing {
namespace fs = std::filesystem;
namespace {

fs::path store(std::string_view name) {
  auto root = platform::platform_root();
  if (!root.ok()) throw std::runtime_error(root.error().chain());
  fs::path dir = *root / name;
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

}  // namespace

std::vector<Call> calls() {
  std::vector<Call> out;
  std::ifstream in(store("wininet") / "calls.log");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    const auto arrow = line.rfind("\t-> ");
    if (tab == std::string::npos || arrow == std::string::npos || arrow < tab) continue;
    out.push_back(Call{std::stoull(line.substr(0, tab)), line.substr(tab + 1, arrow - tab - 1),
                       static_cast<std::uint32_t>(std::stoul(line.substr(arrow + 4)))});
  }
  return out;
}

std::vector<std::string> successful_calls() {
  std::vector<std::string> out;
  for (const Call& call : calls()) {
    if (call.code == 0) out.push_back(call.text);
  }
  return out;
}

void clear_calls() {
  std::error_code ec;
  fs::remove(store("wininet") / "calls.log", ec);
}

void set_phone_book(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  write(store("ras") / "phonebook", text);
}

void fail_calls(const std::string& spec) { write(store("wininet") / "faults", spec); }

void clear_faults() {
  std::error_code ec;
  fs::remove(store("wininet") / "faults", ec);
}

}  // namespace sysproxy::testing
