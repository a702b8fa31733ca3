#include "webview2_runtime/com_base.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "webview2_runtime/rules.hpp"

namespace webview2_standin {
namespace {

struct Census {
  std::mutex lock;
  std::map<const ComObject*, std::uint64_t> alive;
};

Census& census() {
  static Census* state = new Census;  // outlives every object, at exit too
  return *state;
}

}  // namespace

ComObject::ComObject(std::string_view kind, std::uint64_t family, DWORD thread)
    : kind_(kind), family_(family), thread_(thread) {
  std::lock_guard guard(census().lock);
  census().alive[this] = family;
}

ComObject::~ComObject() {
  std::lock_guard guard(census().lock);
  census().alive.erase(this);
}

void ComObject::called(std::string_view method) const {
  rules::on_thread(thread_, fmt::format("{}::{}", kind_, method));
}

ULONG ComObject::add_ref() {
  called("AddRef");
  return ++refs_;
}

ULONG ComObject::release() {
  called("Release");
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ComObject::query(REFIID iid, void** out) {
  called("QueryInterface");
  if (!out) return E_POINTER;
  *out = face_for(iid);
  if (!*out) return E_NOINTERFACE;
  add_ref();
  return S_OK;
}

std::string live_objects(std::uint64_t family) {
  std::map<std::string, int> kinds;
  {
    std::lock_guard guard(census().lock);
    for (const auto& [object, owner] : census().alive) {
      if (owner == family) ++kinds[object->kind()];
    }
  }
  std::string text;
  for (const auto& [kind, count] : kinds) text += fmt::format("{}{} x{}", text.empty() ? "" : ", ", kind, count);
  return text;
}

long live_object_count() {
  std::lock_guard guard(census().lock);
  return static_cast<long>(census().alive.size());
}

}  // namespace webview2_standin
