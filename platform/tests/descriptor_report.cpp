// A program the descriptor tests start: it writes the descriptors it was
// started with, one "<fd> -> <target>" line each, to the file named by its
// argument. The file appears whole (written beside it, then renamed), so a
// test waiting for it never reads half a report.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string target_of(const std::string& link) {
  char buffer[4096];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

// Read before anything else is opened; the listing's own descriptor is left out.
std::string own_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return {};
  std::string report;
  const int listing = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == listing) continue;
    report += name + " -> " + target_of("/proc/self/fd/" + name) + "\n";
  }
  ::closedir(dir);
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string report = own_descriptors();
  const std::string destination = argv[1];
  const std::string temp = destination + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) return 2;
  const bool written = std::fputs(report.c_str(), out) >= 0;
  if (std::fclose(out) != 0 || !written) return 3;
  return std::rename(temp.c_str(), destination.c_str()) == 0 ? 0 : 4;
}
