// The client's installer package as the setup carries it: this program with
// the client's install tree appended (pack.py). Run elevated, it does what
// the package's script does: refuses an install folder that already holds
// files, copies the tree, writes the uninstall entry, registers the URL
// scheme and creates the shortcuts. Exit code 0 on success, 2 when it stops.
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/install_tree.hpp"
#include "platform/known_folders.hpp"
#include "platform/program_data.hpp"
#include "platform/registry.hpp"

namespace fs = std::filesystem;
namespace registry = platform::registry;

namespace {

constexpr int kStopped = 2;
constexpr char kMarker[] = "QNTREE01";

struct Entry {
  unsigned mode = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string path;
};

int stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return kStopped;
}

bool read_index(std::ifstream& package, std::vector<Entry>& entries) {
  package.seekg(-static_cast<std::streamoff>(16 + 8), std::ios::end);
  std::uint64_t offset = 0, size = 0;
  char marker[8];
  package.read(reinterpret_cast<char*>(&offset), 8).read(reinterpret_cast<char*>(&size), 8).read(marker, 8);
  if (!package || std::memcmp(marker, kMarker, 8) != 0) return false;
  std::string index(size, '\0');
  package.seekg(static_cast<std::streamoff>(offset));
  package.read(index.data(), static_cast<std::streamsize>(size));
  std::istringstream lines(index);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Entry entry;
    fields >> std::oct >> entry.mode >> std::dec >> entry.offset >> entry.size >> entry.path;
    if (!fields) return false;
    entries.push_back(entry);
  }
  return package.good();
}

// Each file is one zstd frame in the package.
bool copy_out(std::ifstream& package, const Entry& entry, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  package.seekg(static_cast<std::streamoff>(entry.offset));
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), &ZSTD_freeDStream);
  std::vector<char> input(ZSTD_DStreamInSize());
  std::vector<char> output(ZSTD_DStreamOutSize());
  for (std::uint64_t left = entry.size; left > 0;) {
    const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left, input.size()));
    if (!package.read(input.data(), chunk)) return false;
    left -= static_cast<std::uint64_t>(chunk);
    ZSTD_inBuffer in{input.data(), static_cast<std::size_t>(chunk), 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer produced{output.data(), output.size(), 0};
      if (ZSTD_isError(ZSTD_decompressStream(stream.get(), &produced, &in))) return false;
      out.write(output.data(), static_cast<std::streamsize>(produced.pos));
    }
  }
  out.close();
  ec.clear();
  fs::permissions(target, static_cast<fs::perms>(entry.mode) & fs::perms::mask, ec);
  return out.good() && !ec;
}

bool set(registry::Root root, const std::string& path, std::string_view name, const registry::Value& value) {
  auto key = registry::Key::create(root, path, registry::Access::SetValue, registry::View::Bits64);
  return key.ok() && key->set_value(name, value).ok();
}

bool write_uninstall_entry(const fs::path& dir) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenorix";
  const auto client = (dir / platform::kClientProgram).string();
  const auto hklm = registry::Root::LocalMachine;
  return set(hklm, key, "DisplayName", registry::Value::sz("Quenor")) &&
         set(hklm, key, "DisplayVersion", registry::Value::sz("2.6.0.1")) &&
         set(hklm, key, "Publisher", registry::Value::sz("Quenor")) &&
         set(hklm, key, "InstallLocation", registry::Value::sz(dir.string())) &&
         set(hklm, key, "DisplayIcon", registry::Value::sz(client)) &&
         set(hklm, key, "NoModify", registry::Value::dword(1)) && set(hklm, key, "NoRepair", registry::Value::dword(1));
}

bool register_scheme(const fs::path& dir) {
  const std::string key = "Software\\Classes\\quenor";
  const auto hklm = registry::Root::LocalMachine;
  const std::string open = fmt::format("\"{}\" \"%1\"", (dir / platform::kClientProgram).string());
  return set(hklm, key, "", registry::Value::sz("URL:Quenor")) &&
         set(hklm, key, "URL Protocol", registry::Value::sz("")) &&
         set(hklm, key + "\\shell\\open\\command", "", registry::Value::sz(open));
}

// "Quenor.lnk" on the desktop and in the start menu: desktop entries here.
bool create_shortcuts(const fs::path& dir) {
  auto roaming = platform::roaming_app_data_dir();
  const char* home = std::getenv("HOME");
  if (!roaming.ok() || home == nullptr) return false;
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName=Quenor\nExec=\"{0}\" %u\nIcon={0}\nMimeType=x-scheme-handler/quenor;\n",
      (dir / platform::kClientProgram).string());
  for (const fs::path& folder : {*roaming / "applications", fs::path(home) / "Desktop"}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream out(folder / "Quenor.desktop", std::ios::trunc);
    out << entry;
    if (!out.good()) return false;
  }
  return true;
}

}  // namespace

int main() {
  auto program_files = platform::program_files_folder();
  if (!program_files.ok()) return stop(program_files.error().message());
  const fs::path dir = *program_files / "Quenor";
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    return stop("安装目录已有客户端。请先退出并卸载原有的Quenor客户端。");
  }
  std::ifstream package("/proc/self/exe", std::ios::binary);
  std::vector<Entry> entries;
  if (!read_index(package, entries)) return stop("the installer package is damaged");
  std::puts("正在安装 Quenor 客户端及网络组件…");
  for (const Entry& entry : entries) {
    if (!copy_out(package, entry, dir / entry.path)) return stop(fmt::format("failed to install {}", entry.path));
  }
  std::puts("正在创建 Quenor 快捷方式…");
  if (!create_shortcuts(dir)) return stop("failed to create the shortcuts");
  if (!write_uninstall_entry(dir) || !register_scheme(dir)) return stop("failed to write the registry entries");
  return 0;
}
