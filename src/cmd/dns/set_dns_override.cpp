// set_dns_override: the DNS override switch of one profile, with its
// confirmation round trip.
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "declare/registry.hpp"
#include "feat/dns/dns_override.hpp"
#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"

namespace cmd {
namespace {

constexpr std::string_view kCode = "DNS_OVERRIDE_UPDATE_FAILED";

// The declaration of the outcome object, told apart by "status".
struct DnsOverrideOutcomeType {};

std::string outcome_json(const dns::DnsOverrideOutcome& outcome) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("status");
  if (const auto* required = std::get_if<dns::ConfirmationRequired>(&outcome)) {
    writer.string("confirmation_required");
    writer.key("source");
    writer.string(required->source);
  } else {
    writer.string("applied");
  }
  writer.end_object();
  return out;
}

runtime::Task<ipc::Answer> set_dns_override(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("profileUid");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<bool> enabled = args.value<bool>("enabled");
  if (!enabled.ok()) co_return ipc::reject_with(enabled.error().message());
  Result<std::optional<std::string>> confirmation = args.optional<std::string>("confirmation");
  if (!confirmation.ok()) co_return ipc::reject_with(confirmation.error().message());
  Result<dns::DnsOverrideOutcome> outcome =
      co_await dns::set_dns_override(std::move(*uid), *enabled, std::move(*confirmation));
  if (!outcome.ok()) co_return ipc::reject_with(CommandFailure::from_error_coded(outcome.error(), kCode));
  co_return ipc::resolve_json(outcome_json(*outcome));
}

}  // namespace
}  // namespace cmd

namespace declare {

template <>
struct Describe<cmd::DnsOverrideOutcomeType> {
  static NamedType header() {
    NamedType type{.name = "DnsOverrideOutcome", .module_path = "app_lib::feat::dns"};
    set_attribute(type.attributes, attr::kTag, "status");
    set_attribute(type.attributes, attr::kRenameAllSerialize, "snake_case");
    set_attribute(type.attributes, attr::kRenameAllDeserialize, "snake_case");
    return type;
  }
  static DataType build(TypeRegistry&) {
    EnumShape shape;
    shape.variants.push_back(VariantDeclaration{"Applied", {}, {}, std::nullopt});
    StructShape fields{StructShape::Form::Named, {field("source", primitive(Primitive::String))}};
    shape.variants.push_back(VariantDeclaration{"ConfirmationRequired", std::move(fields), {}, std::nullopt});
    return DataType{std::move(shape)};
  }
};

}  // namespace declare

namespace cmd {

void add_set_dns_override(BodyMap& bodies) {
  bodies.emplace(
      "set_dns_override",
      ipc::CommandBody{ipc::TaskBody(&set_dns_override), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{
                             {ipc::text_of(r), declare::shape_of<bool>(r), declare::nullable(ipc::text_of(r))},
                             ipc::result_or_failure(r, r.reference_of<DnsOverrideOutcomeType>())};
                       }});
}

}  // namespace cmd
