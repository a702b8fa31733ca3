#include "mihomo-control/models/declared_types.hpp"

#include <filesystem>
#include <fstream>

#include "mihomo-control/models/base_config.hpp"
#include "mihomo-control/models/connection.hpp"
#include "mihomo-control/models/declared_type.hpp"
#include "mihomo-control/models/provider.hpp"
#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "mihomo-control/models/stream_records.hpp"
#include "mihomo-control/models/version.hpp"

namespace mihomo {

std::vector<std::unique_ptr<TypeDeclaration>> declared_types() {
  std::vector<std::unique_ptr<TypeDeclaration>> types;
  types.push_back(record_declaration<MihomoVersion>({" mihomo version"}));
  types.push_back(enum_declaration(CoreUpdaterChannel()));
  types.push_back(enum_declaration(ProxyType()));
  types.push_back(record_declaration<Extra>());
  types.push_back(record_declaration<DelayHistory>());
  types.push_back(record_declaration<Proxies>({" proxies"}));
  types.push_back(enum_declaration(ClashMode(), {" clash mode enum"}));
  types.push_back(enum_declaration(TunStack(), {" tun stack enum"}));
  types.push_back(record_declaration<Groups>({" group proxies"}));
  types.push_back(record_declaration<Proxy>());
  types.push_back(record_declaration<ProxyDelay>(
      {" proxy delay result", "",
       " displays a message if it times out, otherwise it only displays the delay"}));
  types.push_back(record_declaration<SubScriptionInfo>());
  types.push_back(record_declaration<Rules>({" rules"}));
  types.push_back(record_declaration<Rule>());
  types.push_back(record_declaration<ProxyProviders>());
  types.push_back(enum_declaration(ProviderType()));
  types.push_back(enum_declaration(VehicleType()));
  types.push_back(record_declaration<ProxyProvider>());
  types.push_back(enum_declaration(RuleType()));
  types.push_back(record_declaration<RuleProviders>());
  types.push_back(record_declaration<Connections>({" connections"}));
  types.push_back(record_declaration<Connection>());
  types.push_back(enum_declaration(Network()));
  types.push_back(enum_declaration(ConnectionType()));
  types.push_back(enum_declaration(RuleBehavior()));
  types.push_back(enum_declaration(RuleFormat()));
  types.push_back(record_declaration<RuleProvider>());
  types.push_back(enum_declaration(DNSMode()));
  types.push_back(record_declaration<ConnectionMetaData>());
  types.push_back(record_declaration<Traffic>());
  types.push_back(record_declaration<Memory>());
  types.push_back(record_declaration<Log>());
  types.push_back(record_declaration<BrutalOption>());
  types.push_back(enum_declaration(LogLevel()));
  types.push_back(record_declaration<GeoXUrl>());
  types.push_back(enum_declaration(FindProcessMode()));
  types.push_back(record_declaration<BaseConfig>());
  types.push_back(record_declaration<TunConfig>());
  types.push_back(record_declaration<TuicServer>());
  types.push_back(record_declaration<MuxOption>());
  return types;
}

namespace {

constexpr std::string_view kHeader =
    "// Generated from the core API records of mihomo-control; do not edit.\n\n";

// Every declared type's file sits in the export folder, JsonValue's below it.
std::string import_line(const std::string& name) {
  const std::string path = name == "JsonValue" ? "./json/JsonValue" : "./" + name;
  return "import type { " + name + " } from \"" + path + "\";\n";
}

std::string file_text(const TypeDeclaration& type, const ExportSettings& settings) {
  std::string out(kHeader);
  for (const std::string& name : type.dependencies()) out += import_line(name);
  if (!type.dependencies().empty()) out += '\n';
  out += type.doc_comment();
  out += "export " + type.declaration(settings) + "\n";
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

Status export_declarations(const ExportSettings& settings) {
  const std::filesystem::path folder(settings.export_folder);
  for (const auto& type : declared_types()) {
    QN_CHECK(write_file(folder / type->output_file(), file_text(*type, settings)));
  }
  return write_file(folder / kJsonValueFile,
                    std::string(kHeader) + "export " + json_value_declaration(settings) + "\n");
}

}  // namespace mihomo
