#pragma once

#include <string>
#include <vector>

// The processes below one process and their memory, from /proc.
//   bench_memory::TreeMemory tree = bench_memory::tree_memory(pid, bench_memory::Measure::Pss);
namespace bench_memory {

struct TreeProcess {
  int pid = 0;
  std::string command;  // the command line, its arguments NUL-separated
};
// Every process below `root`, `root` included.
std::vector<TreeProcess> tree_of(int root);

// The resident set (RSS), or the proportional set (PSS: pages shared with
// other processes counted in shares), in MiB; 0 for a process gone.
enum class Measure { Rss, Pss };
double memory_mib(int pid, Measure measure);

struct TreeMemory {
  double total = 0;
  double root = 0;
  double webview = 0;  // WebKit's processes
  int webview_processes = 0;
  double others = 0;  // the core
};
TreeMemory tree_memory(int root, Measure measure);

}  // namespace bench_memory
