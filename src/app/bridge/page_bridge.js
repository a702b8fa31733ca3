// The page side of the client's page protocol: calls, channels and events
// over the webview's script messages or, in browser tests, a loopback
// WebSocket. Runs before any page script.
(function () {
  "use strict";
  if (window.__QUENOR_IPC__) return;

  const handler =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quenor;
  const carrier = handler ? "webview" : "websocket";
  const calls = new Map();
  const channels = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  let nextListener = 1;
  let socket = null;
  const queued = [];

  function connect() {
    socket = new WebSocket("ws://" + location.host + "/__quenor/ws");
    socket.onopen = function () {
      while (queued.length > 0) socket.send(queued.shift());
    };
    socket.onmessage = function (message) {
      deliver(message.data);
    };
    socket.onclose = function () {
      const pending = Array.from(calls.values());
      calls.clear();
      for (const call of pending) call.reject("the client connection closed");
    };
  }

  function post(text) {
    if (handler) {
      handler.postMessage(text);
      return;
    }
    if (socket === null) connect();
    if (socket.readyState === WebSocket.OPEN) socket.send(text);
    else queued.push(text);
  }

  function report(what, error) {
    console.error("[quenor] " + what, error);
  }

  function deliver(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (error) {
      report("unreadable message", error);
      return;
    }
    if (typeof message.event === "string") {
      const handlers = listeners.get(message.event);
      if (!handlers) return;
      for (const handle of Array.from(handlers.values())) {
        try {
          handle({ event: message.event, payload: message.payload });
        } catch (error) {
          report("event listener failed", error);
        }
      }
      return;
    }
    if (typeof message.channel === "number") {
      const channel = channels.get(message.channel);
      if (!channel || typeof channel.onmessage !== "function") return;
      try {
        channel.onmessage(message.message);
      } catch (error) {
        report("channel handler failed", error);
      }
      return;
    }
    const call = calls.get(message.id);
    if (!call) return;
    calls.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      let text;
      try {
        text = JSON.stringify({ id: id, cmd: cmd, args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      calls.set(id, { resolve: resolve, reject: reject });
      post(text);
    });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage || function () {};
      channels.set(this.id, this);
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }

  function listen(event, handle) {
    const id = nextListener++;
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Map();
      listeners.set(event, handlers);
    }
    handlers.set(id, handle);
    const unlisten = function () {
      const known = listeners.get(event);
      if (!known || !known.delete(id)) return;
      if (known.size === 0) listeners.delete(event);
      invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
    };
    return invoke("plugin:event|listen", { event: event, handler: id }).then(
      function () {
        return unlisten;
      },
      function (error) {
        handlers.delete(id);
        throw error;
      }
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload }).then(
      function () {}
    );
  }

  Object.defineProperty(window, "__QUENOR_IPC__", {
    value: Object.freeze({
      carrier: carrier,
      invoke: invoke,
      Channel: Channel,
      listen: listen,
      emit: emit,
      __deliver: deliver,
    }),
    writable: false,
    configurable: false,
  });
})();
