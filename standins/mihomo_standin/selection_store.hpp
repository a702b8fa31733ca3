#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace standin {

// Group selections kept across restarts and reloads (profile.store-selected):
// a private JSON file in the home directory, group name -> chosen member.
class SelectionStore {
 public:
  explicit SelectionStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::map<std::string, std::string> load() const;
  void save(const std::map<std::string, std::string>& selections) const;

 private:
  std::filesystem::path file_;
};

}  // namespace standin
