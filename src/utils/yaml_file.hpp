#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/atomic_write.hpp"
#include "utils/encrypt.hpp"
#include "yaml/source_text.hpp"
#include "yaml/value.hpp"

namespace help {

// Where read_mapping tells the user about a broken file: a front-end notice
// with a status code and a text.
using NoticeSink = std::function<void(std::string_view status, std::string_view message)>;

inline constexpr std::string_view kYamlSyntaxErrorStatus = "config_validate::yaml_syntax_error";

namespace detail {
// The file's text for read_yaml: "file not found" and read failures with
// their context.
runtime::Task<Result<yaml::SourceText>> read_yaml_text(std::filesystem::path path);
Error parse_failure(Error error, const std::filesystem::path& path);
}  // namespace detail

// Reads a file into a record: `decode(text)` returns Result<T> and runs with
// the encryption scope on, so encrypted fields come back in clear text.
template <class T, class Decode>
runtime::Task<Result<T>> read_yaml(std::filesystem::path path, Decode decode) {
  QN_CO_TRY(yaml::SourceText text, co_await detail::read_yaml_text(path));
  Result<T> record = encrypt::with_encryption([&] { return decode(text.view()); });
  if (!record.ok()) co_return detail::parse_failure(std::move(record).error(), path);
  co_return std::move(record).value();
}

// Writes a record: `encode()` returns Result<std::string> (the YAML text) and
// runs with the encryption scope on, so secret fields are written encrypted.
template <class Encode>
runtime::Task<Status> save_yaml(std::filesystem::path path, Encode encode, std::optional<std::string> header) {
  Result<std::string> text = encrypt::with_encryption([&] { return encode(); });
  if (!text.ok()) co_return std::move(text).error();
  co_return co_await atomic_write_file(std::move(path), std::move(header), std::move(text).value());
}

// Reads a file into a generic mapping on a blocking thread: numeric short-id
// values are repaired to text, merge keys resolved. A syntax error is logged
// and sent to `notices` before it is returned.
runtime::Task<Result<yaml::Mapping>> read_mapping(std::filesystem::path path, NoticeSink notices = {});

}  // namespace help
