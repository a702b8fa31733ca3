/*
 * Keeps a registry in one JSON file per root, where a flat object maps each full key path to an
 * object of its values. A Key works from its root, path and access rights and keeps no hive, so
 * each read loads the file again and sees what has been saved since. Changes take the store lock
 * before they load, alter and save the whole hive; loading before the lock could write back an
 * outdated hive over another writer's change. Names match without regard to case but keep the
 * spelling they were first stored with.
 */
#include "platform/registry.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "platform/linux/store_file.hpp"
#include "platform/system_error.hpp"

namespace platform::registry {
namespace fs = std::filesystem;
namespace json = boost::json;
namespace {

// The hive: an object from key path to an object from value name to
// {"type": REG_* number, "data": ...}.
struct Hive {
  fs::path path;
  json::object keys;
};

std::string_view root_name(Root root) { return root == Root::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

Error system_error(std::uint32_t code, std::string message) {
  return Error(std::move(message)).with(SystemError{code});
}

// tolower needs a value in the range of unsigned char, and a plain char above 127 may be negative,
// hence the casts.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The stored spelling of a name, when one matches.
std::optional<std::string> find_name(const json::object& object, std::string_view name) {
  // The JSON object's own lookup is case-sensitive, so the members are compared one by one.
  for (const auto& member : object) {
    if (same_name(member.key(), name)) return std::string(member.key());
  }
  return std::nullopt;
}

// Trailing and repeated separators do not make another key.
std::string normal_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The stored path of a key seen through a view: the native view of this
// 64-bit machine is the 64-bit one.
std::string view_path(Root root, std::string_view path, View view) {
  std::string normal = normal_path(path);
  constexpr std::string_view kSoftware = "Software";
  if (view != View::Bits32 || root != Root::LocalMachine || normal.size() < kSoftware.size()) return normal;
  if (!same_name(std::string_view(normal).substr(0, kSoftware.size()), kSoftware)) return normal;
  // Software must be the whole first component, so SoftwareX\App is left alone.
  if (normal.size() > kSoftware.size() && normal[kSoftware.size()] != '\\') return normal;
  // Software\App becomes Software\WOW6432Node\App, and Software alone becomes
  // Software\WOW6432Node.
  return normal.insert(kSoftware.size(), "\\WOW6432Node");
}

Result<fs::path> hive_path(Root root) {
  QN_TRY(fs::path dir, linux_impl::store_dir("registry"));
  return dir / fmt::format("{}.json", root_name(root));
}

Result<Hive> load(Root root) {
  QN_TRY(fs::path path, hive_path(root));
  QN_TRY(auto text, linux_impl::read_store_file(path));
  Hive hive{path, {}};
  // No text is an empty hive and not an error, so the first key can be created before anything has
  // been stored.
  if (!text || text->empty()) return hive;
  boost::system::error_code ec;
  json::value parsed = json::parse(*text, ec);
  if (ec || !parsed.is_object()) return Error(fmt::format("the registry hive {} is damaged", path.string()));
  hive.keys = std::move(parsed.as_object());
  return hive;
}

Status save(const Hive& hive) { return linux_impl::replace_store_file(hive.path, json::serialize(hive.keys)); }

json::value encode(const Value& value) {
  json::object out;
  out["type"] = static_cast<std::uint32_t>(value.type);
  switch (value.type) {
    case ValueType::Dword:
      // A Dword keeps only the low 32 bits of number.
      out["data"] = static_cast<std::uint32_t>(value.number);
      break;
    case ValueType::Qword:
      out["data"] = value.number;
      break;
    case ValueType::Sz:
    case ValueType::ExpandSz:
      out["data"] = value.text;
      break;
    case ValueType::MultiSz: {
      json::array texts;
      for (const auto& text : value.texts) texts.emplace_back(text);
      out["data"] = std::move(texts);
      break;
    }
  }
  return out;
}

// Throws when the data does not fit the type, as with text under a Dword or 4294967296, which is
// one too large for 32 bits; decode turns that into the damaged error. A type number outside the
// enum matches no case and ends at the final return.
Result<Value> decode_data(ValueType type, const json::value& data, Error damaged) {
  switch (type) {
    case ValueType::Dword:
      return Value::dword(data.to_number<std::uint32_t>());
    case ValueType::Qword:
      return Value::qword(data.to_number<std::uint64_t>());
    case ValueType::Sz:
      return Value::sz(std::string(data.as_string()));
    case ValueType::ExpandSz:
      return Value::expand_sz(std::string(data.as_string()));
    case ValueType::MultiSz: {
      std::vector<std::string> texts;
      for (const auto& text : data.as_array()) texts.emplace_back(text.as_string());
      return Value::multi_sz(std::move(texts));
    }
  }
  return damaged;
}

Result<Value> decode(const json::value& stored) {
  Error damaged("the registry hive holds a damaged value");
  const auto* object = stored.if_object();
  if (object == nullptr || !object->contains("type") || !object->contains("data")) return damaged;
  const auto& data = object->at("data");
  try {
    // The type is read inside the try as well, because to_number throws when it is not a number.
    return decode_data(static_cast<ValueType>(object->at("type").to_number<std::uint32_t>()), data, damaged);
  } catch (const std::exception&) {
    return damaged;
  }
}

Error missing_key(Root root, std::string_view path) {
  return system_error(kErrorFileNotFound, fmt::format("registry key {}\\{} does not exist", root_name(root), path));
}

// The values of the key in the hive, or the missing-key error.
Result<json::object*> key_values(Hive& hive, Root root, std::string_view path) {
  // The result points into the hive, so a change made through it is part of what save() writes.
  // The hive must outlive the pointer, and no key may be added while it is in use.
  auto stored = find_name(hive.keys, path);
  if (!stored) return missing_key(root, path);
  auto* values = hive.keys[*stored].if_object();
  if (values == nullptr) return Error(fmt::format("the registry hive {} is damaged", hive.path.string()));
  return values;
}

}  // namespace

bool Key::may(Access right) const {
  // One shared bit is enough: a right made of several bits counts as held when any of them is.
  return (static_cast<std::uint32_t>(access_) & static_cast<std::uint32_t>(right)) != 0;
}

Result<Key> Key::open(Root root, std::string_view path, Access access, View view) {
  std::string normal = view_path(root, path, view);
  QN_TRY(Hive hive, load(root));
  // Only the key's existence is tested here; the rights asked for are kept and checked by each
  // later call.
  if (!find_name(hive.keys, normal)) return missing_key(root, normal);
  return Key(root, std::move(normal), access);
}

Result<Key> Key::create(Root root, std::string_view path, Access access, View view) {
  std::string normal = view_path(root, path, view);
  QN_TRY(fs::path file, hive_path(root));
  // Held until the function returns, so that no other holder of the lock can save between this
  // load and this save.
  QN_TRY(auto lock, linux_impl::StoreLock::take(file));
  QN_TRY(Hive hive, load(root));
  bool changed = false;
  // Creates each missing ancestor, shortest first: Software\App\Log gives Software, Software\App
  // and then the whole path, where find returns npos and ends the loop. A prefix stored in another
  // case counts as present and is not added twice.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = normal.find('\\', end + 1);
    std::string prefix = normal.substr(0, end);
    if (find_name(hive.keys, prefix)) continue;
    hive.keys[prefix] = json::object();
    changed = true;
  }
  // When the key and its ancestors already exist, the file is not rewritten.
  if (changed) QN_CHECK(save(hive));
  return Key(root, std::move(normal), access);
}

Result<Value> Key::get_value(std::string_view name) const {
  if (!may(Access::Query)) return system_error(kErrorAccessDenied, "the key was not opened for reading values");
  QN_TRY(Hive hive, load(root_));
  QN_TRY(json::object * values, key_values(hive, root_, path_));
  auto stored = find_name(*values, name);
  // A missing key gives the same error code, so only the message tells the two apart.
  if (!stored) return system_error(kErrorFileNotFound, fmt::format("registry value {} does not exist", name));
  return decode(values->at(*stored));
}

Status Key::set_value(std::string_view name, const Value& value) {
  if (!may(Access::SetValue)) return system_error(kErrorAccessDenied, "the key was not opened for setting values");
  QN_TRY(fs::path file, hive_path(root_));
  QN_TRY(auto lock, linux_impl::StoreLock::take(file));
  QN_TRY(Hive hive, load(root_));
  QN_TRY(json::object * values, key_values(hive, root_, path_));
  // Setting PATH when Path is stored replaces that value under its old spelling; without this
  // lookup the key would hold both.
  std::string stored = find_name(*values, name).value_or(std::string(name));
  (*values)[stored] = encode(value);
  return save(hive);
}

Status Key::delete_value(std::string_view name) {
  if (!may(Access::SetValue)) return system_error(kErrorAccessDenied, "the key was not opened for setting values");
  QN_TRY(fs::path file, hive_path(root_));
  QN_TRY(auto lock, linux_impl::StoreLock::take(file));
  QN_TRY(Hive hive, load(root_));
  QN_TRY(json::object * values, key_values(hive, root_, path_));
  auto stored = find_name(*values, name);
  // Deleting an absent value is an error, and the file is then left as it was.
  if (!stored) return system_error(kErrorFileNotFound, fmt::format("registry value {} does not exist", name));
  values->erase(*stored);
  return save(hive);
}

}  // namespace platform::registry
