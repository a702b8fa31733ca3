#pragma once

#include <cstddef>
#include <string_view>

namespace yaml {

// The text of a document for yaml::parse(const SourceText&): the strings of
// the tree read from it point into these bytes where they are written out
// as they are, instead of copying them. One reference-counted allocation:
// copies share it, and it is freed with the last holder, a copy or a string
// of such a tree, whichever goes last.
//
//   yaml::SourceText source = yaml::SourceText::with_size(bytes);
//   file.read(source.data(), source.size());
//   Result<YamlValue> tree = yaml::parse(source);
class SourceText {
 public:
  SourceText() noexcept = default;
  // Room for `size` bytes, for the caller to fill through data() before a
  // parse reads them; they do not change after that, as strings of the tree
  // are those bytes.
  static SourceText with_size(std::size_t size);
  static SourceText copy_of(std::string_view text);

  SourceText(const SourceText& other) noexcept;
  SourceText(SourceText&& other) noexcept;
  SourceText& operator=(const SourceText& other) noexcept;
  SourceText& operator=(SourceText&& other) noexcept;
  ~SourceText();

  char* data() { return bytes_; }
  const char* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_, size_}; }
  // Keeps only the first `size` bytes (no more than held); the allocation
  // stays as it is.
  void shrink(std::size_t size);

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace yaml
