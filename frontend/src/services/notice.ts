// The one way the front end shows messages: a store of stacked notices.
import { isValidElement, type ReactNode } from "react";

import { isCommandFailure, type CommandFailure } from "./cmds";
import { CORE_CHECK_KEY, coreCheckMessage } from "./core-check-text";

export type NoticeType = "success" | "info" | "warning" | "error";
export type TextRef = { key: string; params?: Record<string, unknown> };
export type NoticeContent = { element: ReactNode } | { text: TextRef };

export type Notice = {
  id: number;
  type: NoticeType;
  duration: number;
  content: NoticeContent;
  code?: string;
  operation?: string;
};

export const DEFAULT_DURATIONS: Record<NoticeType, number> = {
  success: 3000,
  info: 5000,
  warning: 6000,
  error: 8000,
};

export const FAILURE_KEYS: Record<string, string> = {
  CLASH_CONFIG_UPDATE_FAILED: "settings.feedback.errors.clash.configUpdateFailed",
  CLASH_MODE_UPDATE_FAILED: "settings.feedback.errors.clash.modeUpdateFailed",
  CORE_CHANGE_FAILED: "settings.feedback.notifications.clash.changeFailed",
  CORE_RESTART_FAILED: "settings.feedback.errors.clash.restartFailed",
  CORE_START_FAILED: "settings.feedback.errors.clash.startFailed",
  CORE_STOP_FAILED: "settings.feedback.errors.clash.stopFailed",
  PROFILE_CREATE_FAILED: "profiles.page.feedback.errors.createFailed",
  PROFILE_DELETE_FAILED: "profiles.page.feedback.errors.deleteFailed",
  PROFILE_ENHANCE_FAILED: "profiles.page.feedback.errors.enhanceFailed",
  PROFILE_IMPORT_FAILED: "profiles.page.feedback.errors.importFailed",
  PROFILE_OPEN_FAILED: "profiles.page.feedback.errors.openFailed",
  PROFILE_READ_FAILED: "profiles.page.feedback.errors.readFailed",
  PROFILE_REORDER_FAILED: "profiles.page.feedback.errors.reorderFailed",
  PROFILE_SWITCH_FAILED: "profiles.page.feedback.errors.switchFailed",
  PROFILE_UPDATE_FAILED: "profiles.page.feedback.errors.updateFailed",
  SERVICE_INSTALL_FAILED: "settings.feedback.errors.clashService.installFailed",
  SERVICE_REINSTALL_FAILED: "settings.feedback.errors.clashService.reinstallFailed",
  SERVICE_REPAIR_FAILED: "settings.feedback.errors.clashService.repairFailed",
  SERVICE_SIDECAR_FAILED: "settings.feedback.errors.clashService.sidecarFailed",
  SERVICE_UNINSTALL_FAILED: "settings.feedback.errors.clashService.uninstallFailed",
  SYSPROXY_CORE_NOT_READY: "settings.feedback.errors.sysproxy.coreNotReady",
  SYSPROXY_DIRECT_FALLBACK: "settings.feedback.errors.sysproxy.directFallback",
  SYSPROXY_GUARD_STOPPED: "settings.feedback.errors.sysproxy.guardStopped",
  SYSPROXY_SIDECAR_WHILE_SERVICE_READY: "settings.feedback.errors.sysproxy.sidecarWhileServiceReady",
  SYSPROXY_PRIVILEGE_REQUIRED: "settings.feedback.errors.sysproxy.privilegeRequired",
  SYSPROXY_SYSTEM_CALL_FAILED: "settings.feedback.errors.sysproxy.systemCallFailed",
};

export const OPERATION_FAILED_KEY = "shared.feedback.errors.operationFailed";
export const RAW_KEY = "shared.feedback.notices.raw";
export const PREFIXED_RAW_KEY = "shared.feedback.notices.prefixedRaw";
const SILENT_CODES = new Set(["SYSPROXY_PRIVILEGE_REQUIRED", "SYSPROXY_SIDECAR_WHILE_SERVICE_READY", "SERVICE_SIDECAR_FAILED"]);
export const MAX_NOTICE_CHARS = 500;

export function failureKey(code: string | undefined): string {
  return (code && FAILURE_KEYS[code]) || OPERATION_FAILED_KEY;
}

let knownKey: (key: string) => boolean = () => false;
export function setKnownKeyCheck(check: (key: string) => boolean): void {
  knownKey = check;
}

const KEY_SHAPE = /^[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)+$/;

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function isTextRef(value: unknown): value is TextRef {
  return isPlainRecord(value) && typeof value.key === "string" && !("detail" in value);
}

function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (isCommandFailure(value)) return value.detail.trim() || undefined;
  if (value instanceof Error) return value.message || undefined;
  if (typeof value === "string") return value || undefined;
  return String(value);
}

let nextId = 0;
let notices: Notice[] = [];
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const listeners = new Set<(list: readonly Notice[]) => void>();

function publish(): void {
  for (const listener of listeners) listener(notices);
}

export function subscribeNotices(listener: (list: readonly Notice[]) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function currentNotices(): readonly Notice[] {
  return notices;
}

function dropTimer(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

export function closeNotice(id: number): void {
  dropTimer(id);
  const kept = notices.filter((n) => n.id !== id);
  if (kept.length !== notices.length) {
    notices = kept;
    publish();
  }
}

export function removeNoticesWhere(gone: (notice: Notice) => boolean): void {
  const kept = notices.filter((n) => !gone(n));
  for (const n of notices) if (gone(n)) dropTimer(n.id);
  if (kept.length !== notices.length) {
    notices = kept;
    publish();
  }
}

export function removeNoticesWithCode(code: string): void {
  removeNoticesWhere((n) => n.code === code);
}

function buildContent(message: unknown, params: Record<string, unknown> | undefined, cause: unknown): NoticeContent {
  const causeText = textOf(cause);
  if (isValidElement(message)) return { element: message };
  if (isTextRef(message)) {
    const merged = { ...message.params, ...params };
    if (causeText !== undefined) {
      return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: message.key, prefixParams: merged, message: causeText } } };
    }
    return { text: { key: message.key, params: merged } };
  }
  if (isCommandFailure(message)) {
    const checked = coreCheckMessage(message.detail);
    if (checked !== undefined) return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: CORE_CHECK_KEY, message: checked } } };
    const key = failureKey(message.code);
    const detail = message.detail.trim();
    if (detail !== "") return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: key, message: detail } } };
    return { text: { key } };
  }
  const checked = typeof message === "string" ? coreCheckMessage(message) : undefined;
  if (checked !== undefined) return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: CORE_CHECK_KEY, message: checked } } };
  if (typeof message === "string") {
    const asKey = params !== undefined || (message.length <= 200 && KEY_SHAPE.test(message)) || knownKey(message);
    if (causeText !== undefined) {
      if (isCommandFailure(cause) && cause.code && FAILURE_KEYS[cause.code]) {
        return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: FAILURE_KEYS[cause.code], message: causeText } } };
      }
      if (asKey) {
        return { text: { key: PREFIXED_RAW_KEY, params: { prefixKey: message, prefixParams: params, message: causeText } } };
      }
      return { text: { key: PREFIXED_RAW_KEY, params: { prefix: message, message: causeText } } };
    }
    if (asKey) return { text: { key: message, params } };
    return { text: { key: RAW_KEY, params: { message } } };
  }
  return { text: { key: RAW_KEY, params: { message: causeText ?? textOf(message) ?? "" } } };
}

// showNotice(type, message, ...extras): extras are a duration (first number),
// parameters (first plain record) and a raw cause (anything else, or a second record).
export function showNotice(type: NoticeType, message: unknown, ...extras: unknown[]): number {
  let duration: number | undefined;
  let params: Record<string, unknown> | undefined;
  let cause: unknown;
  for (const extra of extras) {
    if (typeof extra === "number" && duration === undefined) duration = extra;
    else if (isPlainRecord(extra) && !isCommandFailure(extra) && params === undefined) params = extra;
    else if (cause === undefined) cause = extra;
  }
  let paramCode: string | undefined;
  if (params) {
    params = { ...params };
    for (const [name, value] of Object.entries(params)) {
      if (isCommandFailure(value)) {
        params[name] = value.detail;
        paramCode ??= value.code;
      }
    }
  }
  const causeFailure = isCommandFailure(cause) ? cause : undefined;
  const messageFailure = isCommandFailure(message) ? message : undefined;
  const code = causeFailure?.code ?? messageFailure?.code ?? paramCode;
  const operation = causeFailure?.operation ?? messageFailure?.operation;
  const id = nextId++;
  if (code !== undefined && SILENT_CODES.has(code)) return id;

  const notice: Notice = {
    id,
    type,
    duration: duration ?? DEFAULT_DURATIONS[type],
    content: buildContent(message, params, cause),
    ...(code !== undefined ? { code } : {}),
    ...(operation !== undefined ? { operation } : {}),
  };
  let kept = notices;
  if (code !== undefined) {
    for (const n of notices) if (n.code === code) dropTimer(n.id);
    kept = notices.filter((n) => n.code !== code);
  }
  notices = [...kept, notice];
  if (notice.duration > 0) timers.set(id, setTimeout(() => closeNotice(id), notice.duration));
  publish();
  return id;
}

export const showSuccess = (message: unknown, ...extras: unknown[]) => showNotice("success", message, ...extras);
export const showError = (message: unknown, ...extras: unknown[]) => showNotice("error", message, ...extras);
export const showInfo = (message: unknown, ...extras: unknown[]) => showNotice("info", message, ...extras);
export const showWarning = (message: unknown, ...extras: unknown[]) => showNotice("warning", message, ...extras);

let lastSidecarRevision = -1;

// The sidecar failure keeps one persistent notice, replaced or removed by newer snapshots.
export function applySidecarFailure(snapshot: { revision: number; detail: string | null }): void {
  if (snapshot.revision <= lastSidecarRevision) return;
  lastSidecarRevision = snapshot.revision;
  removeNoticesWithCode("SERVICE_SIDECAR_FAILED");
  if (snapshot.detail === null) return;
  const id = nextId++;
  const failure: CommandFailure = { code: "SERVICE_SIDECAR_FAILED", detail: snapshot.detail };
  notices = [...notices, { id, type: "error", duration: 0, content: buildContent(failure, undefined, undefined), code: failure.code }];
  publish();
}

export function cutText(text: string): string {
  const points = Array.from(text);
  return points.length > MAX_NOTICE_CHARS ? points.slice(0, MAX_NOTICE_CHARS).join("") + "…" : text;
}

export type Translate = (key: string, params?: Record<string, unknown>) => string;

function cutParams(params: Record<string, unknown> | undefined): Record<string, unknown> | undefined {
  if (!params) return params;
  return Object.fromEntries(Object.entries(params).map(([k, v]) => [k, typeof v === "string" ? cutText(v) : v]));
}

// The notice's full text, uncut (what right-click copies).
export function fullText(ref: TextRef, t: Translate): string {
  if (ref.key === PREFIXED_RAW_KEY && ref.params && typeof ref.params.prefixKey === "string") {
    const prefix = t(ref.params.prefixKey, ref.params.prefixParams as Record<string, unknown> | undefined);
    return t(PREFIXED_RAW_KEY, { prefix, message: ref.params.message });
  }
  return t(ref.key, ref.params);
}

export function shownText(ref: TextRef, t: Translate): string {
  if (ref.key === PREFIXED_RAW_KEY && ref.params && typeof ref.params.prefixKey === "string") {
    const prefix = t(ref.params.prefixKey, cutParams(ref.params.prefixParams as Record<string, unknown> | undefined));
    const message = String(ref.params.message ?? "");
    // The client's own text may already start with what the page would put in front of it.
    if (prefix.trim() !== "" && message.startsWith(prefix.trim())) return cutText(message);
    return cutText(t(PREFIXED_RAW_KEY, { prefix: cutText(prefix), message: cutText(message) }));
  }
  return cutText(t(ref.key, cutParams(ref.params)));
}

export function resetNoticesForTest(): void {
  for (const id of timers.keys()) dropTimer(id);
  notices = [];
  nextId = 0;
  lastSidecarRevision = -1;
}
