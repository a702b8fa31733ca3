/*
 * Turns a network interface record into JSON text and describes the same shape to the type
 * registry. The codec writes its keys by hand, while the Describe specialisations build the
 * declared fields, with nested types reached through registry references. The two sides share no
 * table, so a key renamed, added or moved in one has to be changed in the other as well, or the
 * declared type no longer matches the text that is sent.
 */
#include "ipc/network_interface_view.hpp"

#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"

namespace json {

void Codec<ipc::NetworkInterfaceView>::write(Writer& w, const ipc::NetworkInterfaceView& v) {
  w.begin_object();
  w.key("name");
  w.string(v.name);
  w.key("addr");
  w.begin_array();
  for (const ipc::InterfaceAddress& a : v.addr) {
    w.begin_object();
    // The flag alone picks the tag; the address text is not examined, so {true, {"fe80::1"}}
    // becomes {"V6":{"ip":"fe80::1"}}.
    w.key(a.v6 ? "V6" : "V4");
    w.begin_object();
    w.key("ip");
    w.string(a.address.ip);
    w.end_object();
    w.end_object();
  }
  w.end_array();
  w.key("mac_addr");
  if (v.mac_addr) {
    w.string(*v.mac_addr);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace json

namespace declare {
namespace {

NamedType ipc_type(std::string name) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = "app_lib::ipc";
  return type;
}

VariantDeclaration address_variant(std::string name, TypeRegistry& registry) {
  StructShape fields{StructShape::Form::Unnamed, {}};
  // A single unnamed field makes the variant wrap the address record directly, which matches the
  // object the codec puts under the tag.
  fields.fields.push_back(field("", registry.reference_of<ipc::IpAddress>()));
  return VariantDeclaration{std::move(name), std::move(fields), {}, std::nullopt};
}

}  // namespace

NamedType Describe<ipc::IpAddress>::header() { return ipc_type("IpAddress"); }
DataType Describe<ipc::IpAddress>::build(TypeRegistry& registry) {
  return named_struct({field("ip", ipc::text_of(registry))});
}

NamedType Describe<ipc::InterfaceAddress>::header() { return ipc_type("InterfaceAddress"); }
DataType Describe<ipc::InterfaceAddress>::build(TypeRegistry& registry) {
  EnumShape shape;
  shape.variants.push_back(address_variant("V4", registry));
  shape.variants.push_back(address_variant("V6", registry));
  return DataType{std::move(shape)};
}

NamedType Describe<ipc::NetworkInterfaceView>::header() { return ipc_type("NetworkInterfaceView"); }
DataType Describe<ipc::NetworkInterfaceView>::build(TypeRegistry& registry) {
  return named_struct({field("name", ipc::text_of(registry)),
                       field("addr", list(registry.reference_of<ipc::InterfaceAddress>())),
                       field("mac_addr", nullable(ipc::text_of(registry)))});
}

}  // namespace declare
