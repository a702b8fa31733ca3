/*
 * The script turns page calls into JSON texts sent through the raw binding, each with a kind of
 * message or permission. Host messages come back as JSON text, which is parsed and dispatched on a
 * private EventTarget. A permission request takes the next id and parks its promise's resolver in
 * a map until the answer function is called with that id and a state.
 */
#pragma once

#include <string_view>

// What the stand-in puts into every document before the page's own
// scripts: window.chrome.webview over the DevTools binding, the delivery of
// the host's web messages as "message" events, and the permission prompts
// the host decides.
namespace webview2_standin {

// The script spells these three names out again inside its raw literal, so a rename has to be made
// in both places.
inline constexpr std::string_view kBinding = "__quenorWebView2Post";
inline constexpr std::string_view kDeliver = "__quenorWebView2Deliver";
inline constexpr std::string_view kAnswer = "__quenorWebView2Answer";

// Returns early without the binding, or when window.chrome.webview exists, since defining that
// property twice would throw. An id leaves the map at its first answer, so a repeated or unknown
// id does nothing. readText is bound before it is replaced, so a granted read reaches the
// browser's own function.
inline constexpr std::string_view kPageShim = R"js((() => {
  const post = window.__quenorWebView2Post;
  if (typeof post !== "function" || (window.chrome && window.chrome.webview)) return;
  const target = new EventTarget();
  const pending = new Map();
  let next = 0;
  const webview = {
    postMessage(message) { post(JSON.stringify({ kind: "message", json: JSON.stringify(message) })); },
    addEventListener(type, listener, options) { target.addEventListener(type, listener, options); },
    removeEventListener(type, listener, options) { target.removeEventListener(type, listener, options); },
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, "webview", { value: webview });
  Object.defineProperty(window, "__quenorWebView2Deliver", {
    value: (text) => target.dispatchEvent(new MessageEvent("message", { data: JSON.parse(text) })),
  });
  const ask = (permission) => new Promise((resolve) => {
    const id = ++next;
    pending.set(id, resolve);
    post(JSON.stringify({ kind: "permission", id, permission }));
  });
  Object.defineProperty(window, "__quenorWebView2Answer", {
    value: (id, state) => {
      const resolve = pending.get(id);
      pending.delete(id);
      if (resolve) resolve(state);
    },
  });
  if (window.Notification) window.Notification.requestPermission = () => ask("notifications");
  if (navigator.clipboard) {
    const read = navigator.clipboard.readText.bind(navigator.clipboard);
    navigator.clipboard.readText = () => ask("clipboard-read").then((state) =>
      state === "granted" ? read() : Promise.reject(new DOMException("Read permission denied.", "NotAllowedError")));
  }
})();
)js";

}  // namespace webview2_standin
