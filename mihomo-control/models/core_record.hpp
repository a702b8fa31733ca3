#pragma once

#include <algorithm>
#include <string_view>

#include "json/codec.hpp"
#include "record/codecs.hpp"
#include "record/table.hpp"

namespace mihomo {

// A record of the core API that keeps the members it does not know. Such a
// member may share its key with a front-end key the record writes itself (a
// core sending "dialerProxy" beside "dialer-proxy"); it is then left out, so
// the written object never holds a key twice.
template <class R>
concept CoreApiRecord = record::HasTable<R> && requires {
  R::kCoreApiRecord;
};

template <class R>
bool writes_key(const record::Table<R>& table, const R& record, std::string_view key) {
  return std::any_of(table.fields().begin(), table.fields().end(),
                     [&](const auto& f) { return f.write_key == key && !f.skip_write(record, f.options.write); });
}

}  // namespace mihomo

namespace json {

template <class R>
requires mihomo::CoreApiRecord<R>
struct Codec<R> {
  template <class Src>
  static void read(Src& src, R& out) {
    R::record_table().read_json(src, out);
  }

  static void write(Writer& w, const R& record) {
    const record::Table<R>& table = R::record_table();
    w.begin_object();
    for (const auto& f : table.fields()) {
      if (f.skip_write(record, f.options.write)) continue;
      w.key(f.write_key);
      f.write_json(w, record);
    }
    for (const auto& member : table.catch_all()->view(record)) {
      if (mihomo::writes_key(table, record, member.key())) continue;
      w.key(member.key());
      w.value(member.value());
    }
    w.end_object();
  }
};

}  // namespace json
