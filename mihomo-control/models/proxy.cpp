/*
 * Binds the proxy structs to their JSON keys, one table per struct, each built on the first call
 * and returned by reference from then on. The tables nest: the group and proxy lists hold `Proxy`
 * records, which hold delay histories directly and, once more, inside each `Extra`. A change to an
 * inner table therefore shows in every reply that contains it.
 */
#include "mihomo-control/models/proxy.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

// `delay` is a 16-bit field, so 65535 is the largest value it can hold; the single-test result
// below has 32 bits.
const record::Table<DelayHistory>& DelayHistory::record_table() {
  static const record::Table<DelayHistory> table{
      core_record("DelayHistory"), {field<&DelayHistory::time>("time"), field<&DelayHistory::delay>("delay")}};
  return table;
}

const record::Table<Extra>& Extra::record_table() {
  static const record::Table<Extra> table{core_record("Extra"),
                                          {field<&Extra::alive>("alive"), field<&Extra::history>("history")}};
  return table;
}

// `kOmitAbsent` marks exactly the eight `std::optional` fields; the plain ones always have a value
// to write. Keys with no entry here land in `extra_members`, which is separate from the named key
// `extra`. For example, `{"name": "A", "dialer-proxy": "B", "foo": 1}` fills `name` and
// `dialer_proxy`, keeps `foo` with its value 1 in `extra_members`, and is written back with
// `dialerProxy` as the key.
const record::Table<Proxy>& Proxy::record_table() {
  static const record::Table<Proxy> table{core_record("Proxy"),
                                          {field<&Proxy::all>("all", kOmitAbsent),
                                           field<&Proxy::expected_status>("expectedStatus", kOmitAbsent),
                                           field<&Proxy::fixed>("fixed", kOmitAbsent),
                                           field<&Proxy::hidden>("hidden", kOmitAbsent),
                                           field<&Proxy::icon>("icon", kOmitAbsent),
                                           field<&Proxy::now>("now", kOmitAbsent),
                                           field<&Proxy::test_url>("testUrl", kOmitAbsent),
                                           field<&Proxy::id>("id", kOmitAbsent),
                                           field<&Proxy::alive>("alive"),
                                           field<&Proxy::history>("history"),
                                           field<&Proxy::extra>("extra"),
                                           field<&Proxy::name>("name"),
                                           field<&Proxy::udp>("udp"),
                                           field<&Proxy::uot>("uot"),
                                           field<&Proxy::type>("type"),
                                           field<&Proxy::xudp>("xudp"),
                                           field<&Proxy::tfo>("tfo"),
                                           field<&Proxy::mptcp>("mptcp"),
                                           field<&Proxy::smux>("smux"),
                                           field<&Proxy::interface>("interface"),
                                           field<&Proxy::dialer_proxy>("dialer-proxy", written_as("dialerProxy")),
                                           field<&Proxy::routing_mark>("routing-mark", written_as("routingMark")),
                                           field<&Proxy::provider_name>("provider-name", written_as("providerName"))},
                                          record::catch_all<&Proxy::extra_members>("extra_members")};
  return table;
}

// Shares the key `proxies` with the table below, but the value here is an array, which keeps its
// order, where the other is an object keyed by name and held sorted in a `std::map`.
const record::Table<Groups>& Groups::record_table() {
  static const record::Table<Groups> table{core_record("Groups", {" group proxies"}),
                                           {field<&Groups::proxies>("proxies")}};
  return table;
}

const record::Table<Proxies>& Proxies::record_table() {
  static const record::Table<Proxies> table{core_record("Proxies", {" proxies"}),
                                            {field<&Proxies::proxies>("proxies")}};
  return table;
}

const record::Table<ProxyDelay>& ProxyDelay::record_table() {
  static const record::Table<ProxyDelay> table{
      core_record("ProxyDelay", {" proxy delay result", "",
                                 " displays a message if it times out, otherwise it only displays the delay"}),
      {field<&ProxyDelay::delay>("delay")}};
  return table;
}

}  // namespace mihomo
