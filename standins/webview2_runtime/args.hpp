#pragma once

#include <objidl.h>

#include <string>

#include "platform/windows/webview2_abi.hpp"
#include "webview2_runtime/com_base.hpp"

// The objects handed to the client's event handlers, and the web resource
// request and response: plain values the stand-in reads back after the
// handlers ran.
namespace webview2_standin {

namespace wv = platform::webview2;

struct Owner {
  std::uint64_t family;
  DWORD thread;
};

class ResponseObject final : public ComObject {
 public:
  ResponseObject(Owner owner, IStream* content, int status, std::string reason, std::string headers);
  ~ResponseObject() override;
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2WebResourceResponse* face() {
    return reinterpret_cast<wv::ICoreWebView2WebResourceResponse*>(&face_);
  }

  // The body read from the start of the content stream.
  std::string body() const;
  int status = 200;
  std::string reason;
  std::string headers;  // "Name: value" lines, CRLF between

 private:
  IStream* content_ = nullptr;
  Face<ComObject> face_;
};

class ResourceArgs final : public ComObject {
 public:
  ResourceArgs(Owner owner, std::string uri, std::string method, wv::WebResourceContext context);
  ~ResourceArgs() override;
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2WebResourceRequestedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2WebResourceRequestedEventArgs*>(&face_);
  }
  // The response a handler put, or null.
  ResponseObject* response() const { return response_; }

 private:
  friend struct ResourceArgsSlots;
  class Request;
  Request* request_;
  ResponseObject* response_ = nullptr;
  wv::WebResourceContext context_;
  Face<ComObject> face_;
};

class MessageArgs final : public ComObject {
 public:
  MessageArgs(Owner owner, std::string source, std::string json);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2WebMessageReceivedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2WebMessageReceivedEventArgs*>(&face_);
  }
  std::string source;
  std::string json;

 private:
  Face<ComObject> face_;
};

class StartingArgs final : public ComObject {
 public:
  StartingArgs(Owner owner, std::string uri, bool redirected, std::uint64_t id);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2NavigationStartingEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2NavigationStartingEventArgs*>(&face_);
  }
  std::string uri;
  bool redirected;
  std::uint64_t id;
  bool cancel = false;

 private:
  Face<ComObject> face_;
};

class CompletedArgs final : public ComObject {
 public:
  CompletedArgs(Owner owner, bool success, wv::WebErrorStatus status, std::uint64_t id);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2NavigationCompletedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2NavigationCompletedEventArgs*>(&face_);
  }
  bool success;
  wv::WebErrorStatus status;
  std::uint64_t id;

 private:
  Face<ComObject> face_;
};

class NewWindowArgs final : public ComObject {
 public:
  NewWindowArgs(Owner owner, std::string uri, bool user_initiated);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2NewWindowRequestedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2NewWindowRequestedEventArgs*>(&face_);
  }
  std::string uri;
  bool user_initiated;
  bool handled = false;

 private:
  Face<ComObject> face_;
};

class PermissionArgs final : public ComObject {
 public:
  PermissionArgs(Owner owner, std::string uri, std::int32_t kind, bool user_initiated);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2PermissionRequestedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2PermissionRequestedEventArgs*>(&face_);
  }
  std::string uri;
  std::int32_t kind;
  bool user_initiated;
  wv::PermissionState state = wv::kPermissionDefault;

 private:
  Face<ComObject> face_;
};

class FailedArgs final : public ComObject {
 public:
  FailedArgs(Owner owner, wv::ProcessFailedKind kind);
  void* face_for(REFIID iid) override;
  wv::ICoreWebView2ProcessFailedEventArgs* face() {
    return reinterpret_cast<wv::ICoreWebView2ProcessFailedEventArgs*>(&face_);
  }
  wv::ProcessFailedKind kind;

 private:
  Face<ComObject> face_;
};

}  // namespace webview2_standin
