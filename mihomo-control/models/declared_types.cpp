#include "mihomo-control/models/declared_types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <variant>

#include "mihomo-control/models/base_config.hpp"
#include "mihomo-control/models/connection.hpp"
#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "mihomo-control/models/stream_records.hpp"
#include "mihomo-control/models/version.hpp"

namespace mihomo {
namespace {

template <class... T>
std::vector<declare::TypeId> register_all(declare::TypeRegistry& registry) {
  (registry.register_type<T>(), ...);
  return {declare::TypeId(typeid(T))...};
}

void collect_references(const declare::TypeRegistry& registry, const declare::DataType& shape,
                        std::vector<std::string>& names);

void collect_fields(const declare::TypeRegistry& registry, const declare::StructShape& shape,
                    std::vector<std::string>& names) {
  for (const auto& field : shape.fields) collect_references(registry, *field.shape, names);
}

// Direct references only: a referred type's own references are its file's.
void collect_references(const declare::TypeRegistry& registry, const declare::DataType& shape,
                        std::vector<std::string>& names) {
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, declare::ReferenceShape>) {
          const declare::NamedType* named = registry.find(node.id);
          if (named && std::find(names.begin(), names.end(), named->name) == names.end()) {
            names.push_back(named->name);
          }
        } else if constexpr (std::is_same_v<Node, declare::NullableShape>) {
          collect_references(registry, *node.inner, names);
        } else if constexpr (std::is_same_v<Node, declare::ListShape>) {
          collect_references(registry, *node.element, names);
        } else if constexpr (std::is_same_v<Node, declare::MapShape>) {
          collect_references(registry, *node.value, names);
        } else if constexpr (std::is_same_v<Node, declare::StructShape>) {
          collect_fields(registry, node, names);
        } else if constexpr (std::is_same_v<Node, declare::EnumShape>) {
          for (const auto& variant : node.variants) collect_fields(registry, variant.fields, names);
        }
      },
      shape.node);
}

}  // namespace

DeclaredTypes::DeclaredTypes() : registry_(std::make_unique<declare::TypeRegistry>()) {
  ids_ =
      register_all<MihomoVersion, CoreUpdaterChannel, ProxyType, Extra, DelayHistory, Proxies, ClashMode, TunStack,
                   Groups, Proxy, ProxyDelay, SubScriptionInfo, Rules, Rule, ProxyProviders, ProviderType, VehicleType,
                   ProxyProvider, RuleType, RuleProviders, Connections, Connection, Network, ConnectionType,
                   RuleBehavior, RuleFormat, RuleProvider, DNSMode, ConnectionMetaData, Traffic, Memory, Log,
                   BrutalOption, LogLevel, GeoXUrl, FindProcessMode, BaseConfig, TunConfig, TuicServer, MuxOption>(
          *registry_);
  for (const declare::TypeId& id : ids_) types_.emplace_back(*registry_, id);
}

std::vector<std::string> DeclaredTypes::dependencies(std::size_t index) const {
  std::vector<std::string> names;
  collect_references(*registry_, *registry_->find(ids_.at(index))->shape, names);
  return names;
}

std::string DeclaredTypes::json_value_declaration(const declare::ExportSettings& settings) const {
  return declare::TypeDeclaration(*registry_, declare::json_value_id()).concrete_declaration(settings);
}

namespace {

constexpr std::string_view kHeader = "// Generated from the core API records of mihomo-control; do not edit.\n\n";

// Every declared type's file sits in the export folder, JsonValue's below it.
std::string import_line(const std::string& name) {
  return fmt::format("import type {{ {} }} from \"./{}\";\n", name, name == "JsonValue" ? "json/JsonValue" : name);
}

std::string file_text(const DeclaredTypes& declared, std::size_t index, const declare::ExportSettings& settings) {
  const declare::TypeDeclaration& type = declared.types()[index];
  std::string out(kHeader);
  const std::vector<std::string> dependencies = declared.dependencies(index);
  for (const std::string& name : dependencies) out += import_line(name);
  if (!dependencies.empty()) out += '\n';
  out += type.doc_comment();
  out += fmt::format("export {}\n", type.declaration(settings));
  return out;
}

Status write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error::from_os(ec.value(), "failed to create " + path.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Error("failed to write " + path.string());
  return {};
}

}  // namespace

Status export_declarations(const declare::ExportSettings& settings) {
  const DeclaredTypes declared;
  const std::filesystem::path folder(settings.export_folder);
  for (std::size_t i = 0; i < declared.types().size(); ++i) {
    QN_CHECK(write_file(folder / declared.types()[i].output_file(), file_text(declared, i, settings)));
  }
  return write_file(folder / kJsonValueFile,
                    fmt::format("{}export {}\n", kHeader, declared.json_value_declaration(settings)));
}

}  // namespace mihomo
