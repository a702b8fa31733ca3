#include "utils/yaml_file.hpp"

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "logging/log.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/quoted_path.hpp"
#include "utils/read_file.hpp"
#include "utils/short_id.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/source_text.hpp"

namespace help {

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::help";

bool valid_utf8(std::string_view s) {
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t follow = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      follow = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= follow) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < kSmallest[follow] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

Error file_not_found(const std::filesystem::path& path) {
  return Error(fmt::format("file not found {}", quoted(path)));
}

// Lambdas are kept out of co_await expressions: g++ 12 mishandles the
// lifetimes of such temporaries in coroutine frames.
runtime::Task<bool> path_exists(std::filesystem::path path) {
  auto test = [path] {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
  };
  try {
    co_return co_await runtime::spawn_blocking(std::move(test));
  } catch (...) {
    runtime::rethrow_if_cancellation();
    co_return false;
  }
}

// The bytes of the file as UTF-8 text, read on a blocking thread; failures
// carry `context`.
runtime::Task<Result<yaml::SourceText>> read_text(std::filesystem::path path, std::string context) {
  Result<yaml::SourceText> bytes = Error("background task failed");
  auto read = [path] { return read_source_file(path); };
  try {
    bytes = co_await runtime::spawn_blocking(std::move(read));
  } catch (...) {
    runtime::rethrow_if_cancellation();
  }
  if (!bytes.ok()) co_return std::move(bytes).error().context(context);
  if (!valid_utf8(bytes->view())) co_return Error("stream did not contain valid UTF-8").context(context);
  co_return std::move(bytes).value();
}

struct Parsed {
  Result<yaml::YamlValue> value;
  bool kept_numeric_short_id = false;
  Status merged;
};

// The blocking part of read_mapping: parse, short-id repair, merge keys.
Parsed parse_and_merge(const yaml::SourceText& text) {
  Parsed out{yaml::parse(text), false, {}};
  if (!out.value.ok()) return out;
  if (has_numeric_short_id(*out.value)) {
    auto repaired = yaml::parse(yaml::SourceText::copy_of(quote_numeric_short_ids(text.view())));
    if (repaired.ok() && same_except_short_id(*out.value, *repaired)) {
      out.value = std::move(repaired);
    } else {
      out.kept_numeric_short_id = true;
    }
  }
  out.merged = yaml::apply_merge(*out.value);
  return out;
}

runtime::Task<Result<Parsed>> parse_on_blocking_thread(yaml::SourceText text) {
  auto parse = [text = std::move(text)] { return parse_and_merge(text); };
  try {
    co_return co_await runtime::spawn_blocking(std::move(parse));
  } catch (const std::exception& e) {
    runtime::rethrow_if_cancellation();
    co_return Error(fmt::format("yaml parse task failed: {}", e.what()));
  } catch (...) {
    co_return Error("yaml parse task failed: background task failed");
  }
}

}  // namespace

namespace detail {

runtime::Task<Result<yaml::SourceText>> read_yaml_text(std::filesystem::path path) {
  bool found = co_await path_exists(path);
  if (!found) co_return file_not_found(path);
  std::string context = fmt::format("failed to read YAML file {}", path.string());
  co_return co_await read_text(path, std::move(context));
}

Error parse_failure(Error error, const std::filesystem::path& path) {
  return std::move(error).context(fmt::format("failed to parse YAML file {}", path.string()));
}

}  // namespace detail

runtime::Task<Result<yaml::Mapping>> read_mapping(std::filesystem::path path, NoticeSink notices) {
  bool found = co_await path_exists(path);
  if (!found) co_return file_not_found(path);
  std::string context = fmt::format("failed to read the file {}", quoted(path));
  QN_CO_TRY(yaml::SourceText text, co_await read_text(path, std::move(context)));
  QN_CO_TRY(Parsed parsed, co_await parse_on_blocking_thread(std::move(text)));
  if (!parsed.value.ok()) {
    std::string reader_error = parsed.value.error().message();
    std::string message = fmt::format("YAML syntax error in {}: {}", path.string(), reader_error);
    QN_LOG_ERROR(logging::LogCategory::Config, "{}", message);
    if (notices) notices(kYamlSyntaxErrorStatus, message);
    co_return Error(fmt::format("YAML syntax error: {}", reader_error));
  }
  if (parsed.kept_numeric_short_id)
    QN_LOG_WARN(logging::LogCategory::Config, "kept numeric short-id in {}", path.string());
  if (!parsed.merged.ok()) {
    co_return std::move(parsed.merged).error().context(fmt::format("failed to apply merge {}", quoted(path)));
  }
  yaml::YamlValue value = std::move(parsed.value).value();
  if (!value.is_mapping()) co_return Error(fmt::format("failed to transform to yaml mapping {}", quoted(path)));
  co_return std::move(value.as_mapping());
}

}  // namespace help
