#include "service-ipc/request_bodies.hpp"

namespace tarnwell_service_ipc {

const record::Table<OwnerCredentials>& OwnerCredentials::record_table() {
  static const record::Table<OwnerCredentials> table({.name = "OwnerCredentials"},
                                                     {record::field<&OwnerCredentials::identity>("identity"),
                                                      record::field<&OwnerCredentials::app_data_dir>("app_data_dir"),
                                                      record::field<&OwnerCredentials::token>("token")});
  return table;
}

const record::Table<OwnerSessionProof>& OwnerSessionProof::record_table() {
  static const record::Table<OwnerSessionProof> table(
      {.name = "OwnerSessionProof"},
      {record::field<&OwnerSessionProof::token>("token"), record::field<&OwnerSessionProof::generation>("generation")});
  return table;
}

const record::Table<WriterConfig>& WriterConfig::record_table() {
  static const record::Table<WriterConfig> table(
      {.name = "WriterConfig"},
      {record::field<&WriterConfig::directory>("directory"), record::field<&WriterConfig::max_log_size>("max_log_size"),
       record::field<&WriterConfig::max_log_files>("max_log_files")});
  return table;
}

const record::Table<RuntimeAsset>& RuntimeAsset::record_table() {
  static const record::Table<RuntimeAsset> table(
      {.name = "RuntimeAsset"},
      {record::field<&RuntimeAsset::source>("source"), record::field<&RuntimeAsset::destination>("destination")});
  return table;
}

const record::Table<RemoteProvider>& RemoteProvider::record_table() {
  static const record::Table<RemoteProvider> table(
      {.name = "RemoteProvider"},
      {record::field<&RemoteProvider::destination>("destination"), record::field<&RemoteProvider::url>("url")});
  return table;
}

const record::Table<RuntimeBundle>& RuntimeBundle::record_table() {
  static const record::Table<RuntimeBundle> table(
      {.name = "RuntimeBundle"},
      {record::field<&RuntimeBundle::yaml>("yaml"), record::field<&RuntimeBundle::assets>("assets"),
       record::field<&RuntimeBundle::remote_providers>("remote_providers"),
       record::field<&RuntimeBundle::core_path>("core_path")});
  return table;
}

const tagged::Spec& MacosProxyConfig::tagged_spec() {
  static const tagged::Spec spec{
      "MacosProxyConfig", "mode", {{"disabled", {}}, {"global", {"host", "port", "bypass"}}, {"pac", {"url"}}}};
  return spec;
}

void MacosProxyConfig::set(std::size_t variant, const tagged::Data& data) {
  *this = MacosProxyConfig{};
  kind = static_cast<Kind>(variant);
  if (kind == Kind::Global) {
    data.get("host", host);
    data.get("port", port);
    data.get("bypass", bypass);
  }
  if (kind == Kind::Pac) data.get("url", url);
}

void MacosProxyConfig::write_tagged(json::Writer& w) const {
  w.begin_object();
  w.key("mode");
  w.string(tagged_spec().variants[static_cast<std::size_t>(kind)].tag);
  if (kind == Kind::Global) {
    w.key("host");
    w.string(host);
    w.key("port");
    w.u64(port);
    w.key("bypass");
    w.string(bypass);
  }
  if (kind == Kind::Pac) {
    w.key("url");
    w.string(url);
  }
  w.end_object();
}

const record::Table<StartClashRequest>& StartClashRequest::record_table() {
  static const record::Table<StartClashRequest> table(
      {.name = "StartClashRequest"},
      {record::field<&StartClashRequest::runtime>("runtime"),
       record::field<&StartClashRequest::proposed_session_token>("proposed_session_token"),
       record::field<&StartClashRequest::macos_proxy>("macos_proxy")});
  return table;
}

const record::Table<RuntimeFileRequest>& RuntimeFileRequest::record_table() {
  static const record::Table<RuntimeFileRequest> table({.name = "RuntimeFileRequest"},
                                                       {record::field<&RuntimeFileRequest::destination>("destination"),
                                                        record::field<&RuntimeFileRequest::offset>("offset")});
  return table;
}

const record::Table<CoreRequirement>& CoreRequirement::record_table() {
  static const record::Table<CoreRequirement> table(
      {.name = "CoreRequirement"},
      {record::field<&CoreRequirement::name>("name"), record::field<&CoreRequirement::sha256>("sha256")});
  return table;
}

std::string to_body_text(const json::JsonValue& value) { return json::to_text(value, json::KeyOrder::Sorted); }

}  // namespace tarnwell_service_ipc

namespace json {

void Codec<tarnwell_service_ipc::OwnerIdentity>::write(Writer& w, const tarnwell_service_ipc::OwnerIdentity& v) {
  w.begin_object();
  if (const auto* windows = std::get_if<tarnwell_service_ipc::WindowsOwner>(&v.value)) {
    w.key("Windows");
    w.begin_object();
    w.key("sid");
    w.string(windows->sid);
    w.end_object();
  } else {
    const auto& unix_owner = std::get<tarnwell_service_ipc::UnixOwner>(v.value);
    w.key("Unix");
    w.begin_object();
    w.key("uid");
    w.u64(unix_owner.uid);
    w.key("gid");
    w.u64(unix_owner.gid);
    w.end_object();
  }
  w.end_object();
}

}  // namespace json
