// Writes the front end's generated bindings into a folder:
//   ipc_bindings <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ipc/bindings_text.hpp"
#include "runtime/runtime.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  fmt::print(stderr, "failed to write {}\n", path.string());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: ipc_bindings <folder>\n");
    return 2;
  }
  auto runtime = runtime::Runtime::build();
  if (!runtime.ok()) {
    fmt::print(stderr, "{:#}\n", runtime.error());
    return 1;
  }
  auto built = ipc::builder(runtime->handle());
  if (!built.ok()) {
    fmt::print(stderr, "{:#}\n", built.error());
    return 1;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const bool written = write_file(folder / ipc::kCommandsFile, ipc::commands_bindings_text(*built)) &&
                       write_file(folder / ipc::kMihomoFile, ipc::mihomo_bindings_text());
  runtime->shutdown();
  return written ? 0 : 1;
}
