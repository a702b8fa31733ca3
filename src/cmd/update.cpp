// install_update and cancel_update_download: the client's own update with
// progress on the caller's channel.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "core/updater/update_install.hpp"
#include "ipc/builtin_types.hpp"

namespace declare {
namespace {

NamedType updater_type(std::string name) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = "app_lib::core::updater";
  return type;
}

VariantDeclaration unit_variant(std::string name) { return VariantDeclaration{std::move(name), {}, {}, std::nullopt}; }

}  // namespace

template <>
struct Describe<updater::InstallUpdateOutcome> {
  static NamedType header() {
    NamedType type = updater_type("InstallUpdateOutcome");
    set_attribute(type.attributes, attr::kRenameAllSerialize, "snake_case");
    set_attribute(type.attributes, attr::kRenameAllDeserialize, "snake_case");
    return type;
  }
  static DataType build(TypeRegistry&) {
    EnumShape shape;
    for (const char* name : {"Installed", "Cancelled", "UpdateChanged"}) shape.variants.push_back(unit_variant(name));
    return DataType{std::move(shape)};
  }
};

template <>
struct Describe<updater::DownloadEvent> {
  static NamedType header() {
    NamedType type = updater_type("DownloadEvent");
    type.doc = {" Same wire shape as the updater plugin's JS `DownloadEvent`, plus `Installing` when the",
                " install starts."};
    set_attribute(type.attributes, attr::kTag, "event");
    set_attribute(type.attributes, attr::kContent, "data");
    return type;
  }
  static DataType build(TypeRegistry&) {
    auto with_field = [](std::string name, std::string key, DataType shape) {
      StructShape fields{StructShape::Form::Named, {field(std::move(key), std::move(shape))}};
      Attributes attributes;
      set_attribute(attributes, attr::kRenameAllSerialize, "camelCase");
      set_attribute(attributes, attr::kRenameAllDeserialize, "camelCase");
      return VariantDeclaration{std::move(name), std::move(fields), std::move(attributes), std::nullopt};
    };
    EnumShape shape;
    shape.variants.push_back(with_field("Started", "contentLength", nullable(primitive(Primitive::U64))));
    shape.variants.push_back(with_field("Progress", "chunkLength", primitive(Primitive::Usize)));
    shape.variants.push_back(unit_variant("Finished"));
    shape.variants.push_back(unit_variant("Installing"));
    return DataType{std::move(shape)};
  }
};

}  // namespace declare

namespace cmd {
namespace {

runtime::Task<ipc::Answer> install_update(const ipc::CallArgs& args) {
  Result<std::string> version = args.value<std::string>("version");
  if (!version.ok()) co_return ipc::reject_with(version.error().message());
  Result<mihomo::MessageChannel> channel = args.channel("onEvent");
  if (!channel.ok()) co_return ipc::reject_with(channel.error().message());
  auto outcome = co_await updater::install_update(std::move(*version), std::move(*channel));
  if (!outcome.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(outcome.error()));
  co_return ipc::resolve_json(updater::to_json_string(*outcome));
}

ipc::Answer cancel_update_download(const ipc::CallArgs&) {
  updater::cancel_update_download();
  return ipc::resolve_null();
}

}  // namespace

void add_update(BodyMap& bodies) {
  bodies.emplace(
      "install_update",
      ipc::CommandBody{ipc::TaskBody(&install_update), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{
                             {ipc::text_of(r), declare::channel_of(r, r.reference_of<updater::DownloadEvent>())},
                             ipc::result_or_failure(r, r.reference_of<updater::InstallUpdateOutcome>())};
                       }});
  bodies.emplace("cancel_update_download",
                 ipc::CommandBody{ipc::PlainBody(&cancel_update_download), [](declare::TypeRegistry&) {
                                    return ipc::SignatureTypes{{}, declare::unit()};
                                  }});
}

}  // namespace cmd
