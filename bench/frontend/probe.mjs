// What the benchmarks install in the page before its own scripts: long
// tasks, the last input's time, frame timing, drawing on the navigation's
// canvas, core log messages reaching the page and, through the hook React
// offers its developer tools, which table rows each commit rendered.
export function probe() {
  const longTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // no long-task timing in this engine
  }

  let lastInput = 0;
  for (const type of ["keydown", "pointerdown", "beforeinput"]) addEventListener(type, (e) => (lastInput = e.timeStamp), true);

  // The time just after the frame that rendered while `check` first held.
  const afterFrame = (resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(0);
  };
  const frameWhen = (check, limitMs = 60000) =>
    new Promise((resolve, reject) => {
      const began = performance.now();
      const tick = () => {
        let held = false;
        try {
          held = check();
        } catch {
          held = false;
        }
        if (held) return afterFrame(resolve);
        if (performance.now() - began > limitMs) return reject(new Error(`not seen within ${limitMs} ms: ${check}`));
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });

  // The first frame with the themed layout in place and the overlay let go.
  const themed = new Promise((resolve) => {
    const ready = () =>
      document.querySelector(".layout") && document.getElementById("initial-loading-overlay")?.getAttribute("data-hidden") !== null;
    const observer = new MutationObserver(() => {
      if (!ready()) return;
      observer.disconnect();
      requestAnimationFrame(() => afterFrame(resolve));
    });
    observer.observe(document, { subtree: true, childList: true, attributes: true });
  });

  // Calls on a 2D context of a canvas inside the navigation column.
  let navDraws = 0;
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ["clearRect", "fillRect", "strokeRect", "stroke", "fill", "drawImage", "fillText", "putImageData"]) {
    const original = proto[name];
    proto[name] = function (...args) {
      if (this.canvas.closest?.("nav")) navDraws += 1;
      return original.apply(this, args);
    };
  }

  // Core log lines that reached the page on the carrier's socket.
  let logMessages = 0;
  const NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        if (typeof e.data === "string" && e.data.includes('"payload"')) logMessages += 1;
      });
    }
  };

  // Table rows (props `c` and `fields`) that ran their render in a commit:
  // a new props object on a fiber that performed work. `unchanged` counts
  // rows drawn again for the same connection record and time tick.
  let commits = 0;
  const rowRenders = { on: false, commits: 0, rendered: 0, unchanged: 0, mounted: 0 };
  const seenProps = new WeakSet();
  const lastDrawn = new Map();
  const PERFORMED_WORK = 1;
  const visit = (fiber) => {
    for (let f = fiber; f; f = f.sibling) {
      const props = f.memoizedProps;
      if (props && typeof props === "object" && props.c && props.fields && !seenProps.has(props)) {
        seenProps.add(props);
        if (f.flags & PERFORMED_WORK) {
          const before = lastDrawn.get(props.c.id);
          rowRenders.rendered += 1;
          if (!before) rowRenders.mounted += 1;
          else if (before.c === props.c && before.tick === props.tick) rowRenders.unchanged += 1;
          lastDrawn.set(props.c.id, { c: props.c, tick: props.tick });
        }
      }
      if (f.child) visit(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject(renderer) {
      const id = this.renderers.size + 1;
      this.renderers.set(id, renderer);
      return id;
    },
    onCommitFiberRoot(_id, root) {
      commits += 1;
      if (!rowRenders.on) return;
      rowRenders.commits += 1;
      visit(root.current);
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onScheduleFiberRoot() {},
    setStrictMode() {},
    checkDCE() {},
  };

  window.__bench = {
    longTasks,
    lastInput: () => lastInput,
    frameWhen,
    themed,
    navDraws: () => navDraws,
    logMessages: () => logMessages,
    rowRenders,
    commits: () => commits,
    resetRows() {
      Object.assign(rowRenders, { commits: 0, rendered: 0, unchanged: 0, mounted: 0 });
    },
    // Scrolls `element` to its end by `step` pixels a frame, keeping each
    // frame's interval and the most rows (`[data-row]`) held at once.
    scrollThrough(element, step) {
      return new Promise((resolve) => {
        const frames = [];
        let most = 0;
        let previous;
        const tick = (now) => {
          if (previous !== undefined) frames.push(now - previous);
          previous = now;
          most = Math.max(most, element.querySelectorAll("[data-row]").length);
          if (element.scrollTop + element.clientHeight >= element.scrollHeight - 1) {
            resolve({ frames, most, height: element.clientHeight, scrolled: element.scrollTop });
            return;
          }
          element.scrollTop += step;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    },
    // Frame intervals over `ms` while `each` runs once a frame.
    framesFor(ms, each = () => undefined) {
      return new Promise((resolve) => {
        const frames = [];
        let previous;
        const until = performance.now() + ms;
        const tick = (now) => {
          if (previous !== undefined) frames.push(now - previous);
          previous = now;
          each();
          if (now >= until) return resolve(frames);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    },
  };
}

// Answers the page's connections stream at the carrier's socket, in the
// page, with a recorded message (`parts` around the download counts of the
// moving sessions) sent every `everyMs` with those counts grown by `step`.
// The page reads it as it reads the socket: one text frame to parse.
export function replayConnections({ parts, bases, step, everyMs }) {
  const STREAM = 900001;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    send(text) {
      let call;
      try {
        call = JSON.parse(text);
      } catch {
        return super.send(text);
      }
      const answer = (data) => this.dispatchEvent(new MessageEvent("message", { data }));
      if (call.cmd === "plugin:mihomo|ws_connections") {
        const channel = Number(String(call.args.onMessage).split(":")[1]);
        const values = [...bases];
        const message = () => {
          let out = parts[0];
          for (let i = 0; i < values.length; i++) out += values[i] + parts[i + 1];
          return `{"channel":${channel},"message":${out}}`;
        };
        setTimeout(() => {
          answer(JSON.stringify({ id: call.id, ok: true, value: STREAM }));
          answer(message());
        }, 0);
        this.replay = setInterval(() => {
          for (let i = 0; i < values.length; i++) values[i] += step;
          answer(message());
        }, everyMs);
        return;
      }
      if (call.cmd === "plugin:mihomo|ws_disconnect" && call.args.id === STREAM) {
        clearInterval(this.replay);
        setTimeout(() => answer(JSON.stringify({ id: call.id, ok: true, value: null })), 0);
        return;
      }
      super.send(text);
    }
  };
}
