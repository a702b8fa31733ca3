#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

// The files the user handed to the pages in this run (dropped on a window,
// chosen in a file dialog): the only ones outside the client's own reading
// that a page may read. A folder chosen in a dialog hands over what it holds.
//
//   handed.add_files({"/home/u/sub.yaml"});
//   handed.admits("/home/u/sub.yaml");   // true
namespace bridge {

class HandedPaths {
 public:
  // Paths are kept as where they lead when handed over, links followed.
  void add_files(const std::vector<std::string>& paths);
  void add_folders(const std::vector<std::string>& paths);
  // Whether the absolute path, as where it leads, is one handed over, or lies
  // below a folder handed over.
  bool admits(std::string_view path) const;

 private:
  mutable std::mutex lock_;  // guards both sets
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
};

}  // namespace bridge
