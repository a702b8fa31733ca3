// The only module that talks to the client's page bridge. Everything else
// calls commands through the generated bindings or the helpers here.

export type EventMessage<T> = { event: string; payload: T };
export type UnlistenFn = () => void;

interface BridgeChannel<T> {
  readonly id: number;
  onmessage: ((message: T) => void) | undefined;
  toJSON(): string;
}

interface PageBridge {
  carrier: "webview" | "websocket";
  invoke(cmd: string, args?: object): Promise<unknown>;
  Channel: new <T>(onmessage?: (message: T) => void) => BridgeChannel<T>;
  listen(event: string, handler: (e: EventMessage<unknown>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __QUENOR_IPC__?: PageBridge;
  }
}

function bridge(): PageBridge {
  const found = window.__QUENOR_IPC__;
  if (!found) throw new Error("The page bridge is not available");
  return found;
}

export function invoke<T>(cmd: string, args?: object): Promise<T> {
  return bridge().invoke(cmd, args ?? {}) as Promise<T>;
}

// A channel the client streams messages on; it serialises as its reference.
export class Channel<T> {
  private readonly inner: BridgeChannel<T>;

  constructor(onmessage?: (message: T) => void) {
    const Native = bridge().Channel;
    this.inner = new Native<T>(onmessage);
  }

  get id(): number {
    return this.inner.id;
  }

  set onmessage(handler: ((message: T) => void) | undefined) {
    this.inner.onmessage = handler;
  }

  get onmessage(): ((message: T) => void) | undefined {
    return this.inner.onmessage;
  }

  toJSON(): string {
    return this.inner.toJSON();
  }
}

export function listen<T>(event: string, handler: (e: EventMessage<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (e: EventMessage<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return bridge().emit(event, payload);
}

export function bridgeAvailable(): boolean {
  return window.__QUENOR_IPC__ !== undefined;
}
