#pragma once

#include <memory>

#include "platform/windows/webview2_abi.hpp"
#include "webview2_runtime/com_base.hpp"
#include "webview2_runtime/family.hpp"

// The objects the client holds: the environment, and per webview its
// controller (with Controller2 and Controller3 on one vtable, as they
// derive in a line), its ICoreWebView2 and its settings.
namespace webview2_standin {

namespace wv = platform::webview2;
class Host;

class EnvironmentObject final : public ComObject {
 public:
  explicit EnvironmentObject(std::shared_ptr<Family> family);
  ~EnvironmentObject() override;
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2Environment* face() { return reinterpret_cast<wv::ICoreWebView2Environment*>(&face_); }
  Family& family() { return *family_; }
  const std::shared_ptr<Family>& shared_family() const { return family_; }

 private:
  std::shared_ptr<Family> family_;
  Face<ComObject> face_;
};

class ControllerObject final : public ComObject {
 public:
  explicit ControllerObject(std::shared_ptr<Host> host);
  ~ControllerObject() override;
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2Controller* face() { return reinterpret_cast<wv::ICoreWebView2Controller*>(&face_); }
  Host& host() { return *host_; }

 private:
  std::shared_ptr<Host> host_;
  Face<ComObject> face_;
};

class WebViewObject final : public ComObject {
 public:
  explicit WebViewObject(std::shared_ptr<Host> host);
  ~WebViewObject() override;
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2* face() { return reinterpret_cast<wv::ICoreWebView2*>(&face_); }
  Host& host() { return *host_; }
  // The settings object, made once and kept with the webview.
  wv::ICoreWebView2Settings* settings();

 private:
  std::shared_ptr<Host> host_;
  ComObject* settings_ = nullptr;
  Face<ComObject> face_;
};

}  // namespace webview2_standin
