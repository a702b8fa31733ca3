/*
 * Finds a process's descendants in /proc and adds up their memory by role. The tree comes from one
 * pass over the parent links, while memory is read afterwards, process by process. A process may
 * therefore exit in between and still be listed, with 0 MiB.
 */
#include "bench/memory_fixture/process_tree.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/tests/client_process.hpp"

namespace bench_memory {

std::vector<TreeProcess> tree_of(int root) {
  std::map<int, int> parents;
  std::map<int, std::string> commands;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const int pid = std::atoi(it->path().filename().c_str());
    // Names such as "meminfo" convert to 0 and are skipped.
    if (pid <= 0) continue;
    std::ifstream status(it->path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) parents[pid] = std::atoi(line.c_str() + 5);
    }
    commands[pid] = app_testing::read_text(it->path() / "cmdline");
  }
  std::vector<TreeProcess> tree;
  for (const auto& [pid, parent] : parents) {
    int up = pid;
    // Climbs the parent links: with root 100, process 130 under 120 goes 130, 120, 100 and is
    // kept. An unknown parent gives 0, which ends the climb outside the tree.
    while (up > 1 && up != root) {
      auto found = parents.find(up);
      up = found == parents.end() ? 0 : found->second;
    }
    if (up == root) tree.push_back({pid, commands[pid]});
  }
  return tree;
}

double memory_mib(int pid, Measure measure) {
  const bool pss = measure == Measure::Pss;
  std::ifstream in("/proc/" + std::to_string(pid) + (pss ? "/smaps_rollup" : "/status"));
  // The colon keeps "Pss:" from matching longer names such as "Pss_Anon:". The kernel gives kB, so
  // 204800 becomes 200 MiB.
  const std::string field = pss ? "Pss:" : "VmRSS:";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
  }
  return 0;
}

TreeMemory tree_memory(int root, Measure measure) {
  TreeMemory memory;
  for (const TreeProcess& process : tree_of(root)) {
    const double mib = memory_mib(process.pid, measure);
    memory.total += mib;
    // Tested first, so the root is never counted as a web process, whatever its command line
    // holds.
    if (process.pid == root) {
      memory.root = mib;
    } else if (process.command.find("WebKit") != std::string::npos) {
      memory.webview += mib;
      ++memory.webview_processes;
    } else {
      memory.others += mib;
    }
  }
  return memory;
}

}  // namespace bench_memory
