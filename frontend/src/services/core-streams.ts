// The core-control plugin's streams and the stores that share them.
import { debugLog } from "./debug";
import { appendTraffic } from "./traffic-worker-client";
import { Channel, invoke } from "./transport";

const PLUGIN = "plugin:mihomo|";
export const RECONNECT_MS = 1000;

export type StreamName = "ws_traffic" | "ws_memory" | "ws_connections" | "ws_connections_count" | "ws_logs";

type StreamHandle = { close: () => void };

const openStreams = new Set<StreamHandle>();

// Opens one core stream; object messages go to onData, text messages to onError.
export function openStream<T>(
  name: StreamName,
  args: Record<string, unknown>,
  onData: (message: T) => void,
  onError: (text: string) => void,
): Promise<StreamHandle> {
  let closed = false;
  const channel = new Channel<unknown>((message) => {
    if (closed) return;
    try {
      if (typeof message === "string") onError(message);
      else if (typeof message === "object" && message !== null) {
        if (name === "ws_connections_count" && typeof (message as { count?: unknown }).count !== "number") return;
        onData(message as T);
      }
    } catch (error) {
      console.error("Mihomo WebSocket listener failed", error);
    }
  });
  return invoke<number>(PLUGIN + name, { ...args, onMessage: channel }).then((id) => {
    const handle: StreamHandle = {
      close: () => {
        if (closed) return;
        closed = true;
        openStreams.delete(handle);
        invoke(PLUGIN + "ws_disconnect", { id, forceTimeout: 1000 }).catch(() => undefined);
      },
    };
    openStreams.add(handle);
    return handle;
  });
}

export function closeAllStreams(): void {
  for (const handle of [...openStreams]) handle.close();
  invoke(PLUGIN + "clear_all_ws_connections").catch(() => undefined);
}

// One core socket that opens again about a second after a failed open or a
// "Websocket error"; messages of a socket that is no longer current are ignored.
class CoreSocket<T> {
  private handle: StreamHandle | undefined;
  private generation = 0;
  private retry: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly name: StreamName,
    private readonly args: Record<string, unknown>,
    private readonly onMessage: (message: T) => void,
    private readonly onOpen?: () => void,
  ) {}

  open(): void {
    const generation = ++this.generation;
    debugLog(`[core-streams] opening ${this.name}`);
    openStream<T>(
      this.name,
      this.args,
      (message) => {
        if (generation === this.generation) this.onMessage(message);
      },
      (text) => {
        if (generation === this.generation && text.startsWith("Websocket error")) this.reopenLater();
      },
    ).then(
      (handle) => {
        if (generation !== this.generation) return handle.close();
        this.handle = handle;
        this.onOpen?.();
      },
      (error) => {
        debugLog(`[core-streams] ${this.name} failed to open:`, error);
        if (generation === this.generation) this.reopenLater();
      },
    );
  }

  close(): void {
    ++this.generation;
    if (this.retry !== undefined) clearTimeout(this.retry);
    this.retry = undefined;
    this.handle?.close();
    this.handle = undefined;
  }

  private reopenLater(): void {
    this.close();
    const generation = this.generation;
    this.retry = setTimeout(() => {
      this.retry = undefined;
      if (generation === this.generation) this.open();
    }, RECONNECT_MS);
  }
}

export type SharedStreamSpec<T> = {
  name: StreamName;
  args?: Record<string, unknown>;
  throttleMs: number;
  fallback: T;
  accept?: (message: T, previous: T | undefined, sinceMs: number) => boolean;
  onKept?: (message: T) => void;
};

// One socket per key, shared by every subscriber; reopened after a failure
// while anyone subscribes, closed when the last one leaves.
export class SharedStream<T> {
  private subscribers: ((value: T) => void)[] = [];
  private readonly socket: CoreSocket<T>;
  private held: T | undefined;
  private throttle: ReturnType<typeof setTimeout> | undefined;
  private last: { message: T; at: number } | undefined;
  value: T;

  constructor(
    private readonly spec: SharedStreamSpec<T>,
    private readonly store: (value: T) => void,
  ) {
    this.value = spec.fallback;
    this.socket = new CoreSocket<T>(spec.name, spec.args ?? {}, (message) => this.receive(message));
  }

  subscribe(listener: (value: T) => void): () => void {
    this.subscribers.push(listener);
    if (this.subscribers.length === 1) this.socket.open();
    return () => {
      this.subscribers = this.subscribers.filter((l) => l !== listener);
      if (this.subscribers.length === 0) this.stop();
    };
  }

  refresh(): void {
    this.set(this.spec.fallback);
    if (this.subscribers.length > 0) {
      this.stop();
      this.socket.open();
    }
  }

  private set(value: T): void {
    this.value = value;
    this.store(value);
    this.subscribers[0]?.(value);
  }

  private receive(message: T): void {
    const now = Date.now();
    if (this.spec.accept && !this.spec.accept(message, this.last?.message, this.last ? now - this.last.at : Infinity)) return;
    this.last = { message, at: now };
    this.spec.onKept?.(message);
    if (this.throttle !== undefined) {
      this.held = message;
      return;
    }
    this.set(message);
    this.throttle = setTimeout(() => this.flush(), this.spec.throttleMs);
  }

  private flush(): void {
    this.throttle = undefined;
    if (this.held === undefined) return;
    const held = this.held;
    this.held = undefined;
    this.set(held);
    this.throttle = setTimeout(() => this.flush(), this.spec.throttleMs);
  }

  private stop(): void {
    if (this.throttle !== undefined) clearTimeout(this.throttle);
    this.throttle = this.held = undefined;
    this.socket.close();
  }
}

export type Traffic = { up: number; down: number; upTotal: number; downTotal: number };
export type Memory = { inuse: number; oslimit?: number };

function sameWithin50(a: object, b: object | undefined, since: number, keys: string[]): boolean {
  return b !== undefined && since < 50 && keys.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}

export const trafficSpec: SharedStreamSpec<Traffic> = {
  name: "ws_traffic",
  throttleMs: 200,
  fallback: { up: 0, down: 0, upTotal: 0, downTotal: 0 },
  accept: (m, p, since) => !sameWithin50(m, p, since, ["up", "down", "upTotal", "downTotal"]),
  onKept: (m) => appendTraffic({ up: m.up, down: m.down, timestamp: Date.now() }),
};

export const memorySpec: SharedStreamSpec<Memory> = {
  name: "ws_memory",
  throttleMs: 500,
  fallback: { inuse: 0 },
  accept: (m, p, since) => !sameWithin50(m, p, since, ["inuse", "oslimit"]),
};

export type LogLevel = "DEBUG" | "INFO" | "WARNING" | "ERROR" | "SILENT";

export const LOG_TYPES: Record<LogLevel, readonly string[]> = {
  DEBUG: ["debug", "info", "warning", "error"],
  INFO: ["info", "warning", "error"],
  WARNING: ["warning", "error"],
  ERROR: ["error"],
  SILENT: [],
};

export const CLOSED_CONNECTIONS_CAP = 500;

export type ConnectionMetadata = {
  network: string; type: string; host: string; sourceIP: string; sourcePort: string; destinationPort: string;
  destinationIP: string; remoteDestination: string; process: string; processPath: string;
};
export type Connection = {
  id: string; metadata: ConnectionMetadata; upload: number; download: number; start: string; rule: string;
  rulePayload: string; chains: string[]; curUpload: number; curDownload: number;
};
export type ConnectionsState = {
  uploadTotal: number; downloadTotal: number; activeConnections: Connection[]; closedConnections: Connection[];
};
type RawConnection = Partial<Omit<Connection, "metadata" | "curUpload" | "curDownload">> & {
  id: string; metadata?: Partial<ConnectionMetadata>;
};
export type ConnectionsMessage = { uploadTotal?: number; downloadTotal?: number; connections?: RawConnection[] };

const METADATA_FIELDS: (keyof ConnectionMetadata)[] = [
  "network", "type", "host", "sourceIP", "sourcePort", "destinationPort", "destinationIP", "remoteDestination", "process", "processPath",
];

function sameChains(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((name, i) => name === b[i]);
}

function normalizeConnection(raw: RawConnection, previous: Connection | undefined): Connection {
  const upload = raw.upload ?? 0;
  const download = raw.download ?? 0;
  const chains = raw.chains ?? [];
  const rule = raw.rule ?? "";
  const curUpload = previous ? upload - previous.upload : 0;
  const curDownload = previous ? download - previous.download : 0;
  // An unchanged session keeps its record, so its row is not drawn again.
  if (
    previous && previous.curUpload === curUpload && previous.curDownload === curDownload &&
    previous.upload === upload && previous.download === download && previous.rule === rule && sameChains(previous.chains, chains)
  ) {
    return previous;
  }
  const metadata = Object.fromEntries(METADATA_FIELDS.map((f) => [f, raw.metadata?.[f] ?? ""])) as ConnectionMetadata;
  return {
    id: raw.id, metadata, upload, download, start: raw.start ?? "", rule, rulePayload: raw.rulePayload ?? "",
    chains, curUpload, curDownload,
  };
}

export function applyConnections(state: ConnectionsState, message: ConnectionsMessage): ConnectionsState {
  const known = new Map(state.activeConnections.map((c) => [c.id, c]));
  const active = (message.connections ?? []).map((raw) => normalizeConnection(raw, known.get(raw.id)));
  const stillOpen = new Set(active.map((c) => c.id));
  // A closed connection moves nothing any more.
  let closed = state.activeConnections.filter((c) => !stillOpen.has(c.id)).map((c) => ({ ...c, curUpload: 0, curDownload: 0 }));
  if (closed.length > CLOSED_CONNECTIONS_CAP) closed = closed.slice(closed.length - CLOSED_CONNECTIONS_CAP);
  const kept = state.closedConnections.slice(Math.max(0, state.closedConnections.length + closed.length - CLOSED_CONNECTIONS_CAP));
  return {
    uploadTotal: message.uploadTotal ?? state.uploadTotal,
    downloadTotal: message.downloadTotal ?? state.downloadTotal,
    activeConnections: active,
    closedConnections: closed.length === 0 && kept.length === state.closedConnections.length ? state.closedConnections : [...kept, ...closed],
  };
}

export type LogEntry = { time: string; type: string; payload: string };
export const LOG_KEEP = 1000;
const LOG_BATCH_MS = 50;

type LogSources = { fill: () => Promise<LogEntry[]>; stamp: () => string };

// The log stream at one level: accepted types only, batched every 50 ms,
// the newest 1000 kept; the client's log buffer fills a list still empty once per opening.
export class LogStream {
  entries: LogEntry[] = [];
  private level: LogLevel = "INFO";
  private socket: CoreSocket<{ type: string; payload: string }> | undefined;
  private opening = 0;
  private batch: LogEntry[] = [];
  private flushTimer: ReturnType<typeof setTimeout> | undefined;
  private resumed = false;

  constructor(
    private readonly sources: LogSources,
    private readonly store: (entries: LogEntry[]) => void,
  ) {}

  start(level: string): void {
    const next = (level.toUpperCase() in LOG_TYPES ? level.toUpperCase() : "INFO") as LogLevel;
    if (this.socket && next === this.level) return;
    this.stop();
    this.level = next;
    const opening = this.opening;
    let filled = this.resumed;
    this.resumed = false;
    this.socket = new CoreSocket("ws_logs", { level: next }, (message) => this.receive(message), () => {
      if (filled) return;
      filled = true;
      this.fill(opening);
    });
    this.socket.open();
  }

  stop(): void {
    ++this.opening;
    if (this.flushTimer !== undefined) clearTimeout(this.flushTimer);
    this.flushTimer = undefined;
    this.batch = [];
    this.socket?.close();
    this.socket = undefined;
  }

  // The next start brings only lines received from then on, not the
  // client's buffer, which holds the lines of a pause too.
  fromNowOn(): void {
    this.resumed = true;
  }

  clear(): void {
    this.entries = [];
    this.store(this.entries);
  }

  private accepts(type: string): boolean {
    return LOG_TYPES[this.level].includes(type);
  }

  private fill(opening: number): void {
    this.sources.fill().then(
      (buffer) => {
        // Lines the stream already brought are in the buffer too.
        if (opening !== this.opening || this.entries.length > 0 || this.batch.length > 0) return;
        this.entries = buffer.filter((e) => this.accepts(e.type)).slice(-LOG_KEEP);
        this.store(this.entries);
      },
      (error) => console.warn("[logs] the client's log buffer could not be read:", error),
    );
  }

  private receive(message: { type: string; payload: string }): void {
    if (!this.accepts(message.type)) return;
    this.batch.push({ time: "", type: message.type, payload: message.payload });
    if (this.batch.length > LOG_KEEP) this.batch.shift();
    this.flushTimer ??= setTimeout(() => this.flush(), LOG_BATCH_MS);
  }

  private flush(): void {
    this.flushTimer = undefined;
    const stamp = this.sources.stamp();
    const batch = this.batch.map((e) => ({ ...e, time: stamp }));
    this.batch = [];
    this.entries = [...this.entries, ...batch].slice(-LOG_KEEP);
    this.store(this.entries);
  }
}

export const CONNECTIONS_COALESCE_MS = 500;
export const EMPTY_CONNECTIONS: ConnectionsState = { uploadTotal: 0, downloadTotal: 0, activeConnections: [], closedConnections: [] };

// The connections store over its own socket: the newest message applied at
// most every 500 ms, the first at once; the state is kept between uses.
export function connectionsFeed(onState: (state: ConnectionsState) => void) {
  let state = EMPTY_CONNECTIONS;
  const stream = new SharedStream<ConnectionsMessage | null>(
    { name: "ws_connections", throttleMs: CONNECTIONS_COALESCE_MS, fallback: null },
    (message) => {
      if (!message) return;
      state = applyConnections(state, message);
      onState(state);
    },
  );
  return {
    subscribe: (listener: () => void) => stream.subscribe(listener),
    current: () => state,
    clearClosed: () => {
      state = { ...state, closedConnections: [] };
      onState(state);
    },
  };
}

export const connectionCountSpec: SharedStreamSpec<{ count: number }> = {
  name: "ws_connections_count",
  throttleMs: 0,
  fallback: { count: 0 },
  accept: (m, previous) => previous === undefined || m.count !== previous.count,
};
