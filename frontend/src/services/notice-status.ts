// What each of the client's notice statuses shows, opens or navigates to.
import type { CoreFailure, NoticeStatus } from "../bindings/commands";
import type { PrivilegeRequest } from "./dialog-request";
import type { NoticeType } from "./notice";

// Declared by the client with its take command, which the registry does not generate yet.
export type ServiceFallbackNotice = { kind: "unavailable" } | { kind: "coreRejected"; reason: string } | { kind: "notAutoStarted" };

export type StatusDeps = {
  navigate: (path: string) => void;
  notice: (type: NoticeType, message: unknown, ...extras: unknown[]) => number;
  replaceOwnerNotice: (command: string) => void;
  openPrivilegeDialog: (request: PrivilegeRequest) => void;
  windowShown: () => Promise<boolean>;
  getCoreStartupError: () => Promise<CoreFailure | null>;
  takeServiceRepairNotice: () => Promise<boolean>;
  takeServiceOwnerNotice: () => Promise<string | null>;
  takeServiceFallbackNotice: () => Promise<ServiceFallbackNotice | null>;
  takeDnsOverrideNotice: () => Promise<boolean>;
  takeDiscardedKeysNotice: () => Promise<string | null>;
};

const PLAIN: Partial<Record<NoticeStatus, [NoticeType, string | null]>> = {
  "set_config::error": ["error", null],
  "tun_mode::auto_disabled": ["info", "settings.sections.system.notifications.tunMode.autoDisabled"],
  "tun_mode::auto_disable_failed": ["error", "settings.sections.system.notifications.tunMode.autoDisableFailed"],
  "update_with_clash_proxy": ["success", "settings.feedback.notifications.updater.withClashProxySuccess"],
  "update_failed_even_with_clash": ["error", "settings.feedback.notifications.updater.withClashProxyFailed"],
  "reactivate_profiles::error": ["error", null],
  "update_failed": ["error", null],
  "config_validate::boot_error": ["error", "shared.feedback.validation.config.bootFailed"],
  "config_validate::error": ["error", "shared.feedback.validation.config.failed"],
  "config_validate::process_terminated": ["error", "shared.feedback.validation.config.processTerminated"],
  "config_validate::script_error": ["error", "shared.feedback.validation.script.fileError"],
  "config_validate::script_syntax_error": ["error", "shared.feedback.validation.script.syntaxError"],
  "config_validate::script_missing_main": ["error", "shared.feedback.validation.script.missingMain"],
  "config_validate::file_not_found": ["error", "shared.feedback.validation.script.fileNotFound"],
  "config_validate::yaml_syntax_error": ["error", "shared.feedback.validation.yaml.syntaxError"],
  "config_validate::yaml_read_error": ["error", "shared.feedback.validation.yaml.readError"],
  "config_validate::yaml_mapping_error": ["error", "shared.feedback.validation.yaml.mappingError"],
  "config_validate::merge_syntax_error": ["error", "shared.feedback.validation.merge.syntaxError"],
  "config_validate::merge_mapping_error": ["error", "shared.feedback.validation.merge.mappingError"],
  "config_core::change_success": ["success", "settings.feedback.notifications.clash.changeSuccess"],
  "config_core::change_error": ["error", "settings.feedback.notifications.clash.changeFailed"],
};

export class NoticeStatusHandler {
  private coreErrorSeq = 0;
  private coreErrorAnswered = 0;
  private lastCoreError: string | null = null;

  constructor(private readonly deps: StatusDeps) {}

  forgetCoreStartError(): void {
    this.lastCoreError = null;
  }

  async handle(status: string, message: string): Promise<void> {
    const d = this.deps;
    const plain = PLAIN[status as NoticeStatus];
    if (plain) {
      const [type, key] = plain;
      if (key) d.notice(type, key);
      else d.notice(type, message);
      return;
    }
    switch (status as NoticeStatus) {
      case "import_sub_url::ok":
        d.navigate("/profile");
        d.notice("success", "shared.feedback.notifications.importSubscriptionSuccess");
        return;
      case "import_sub_url::error":
        d.navigate("/profile");
        d.notice("error", message);
        return;
      case "core_start::error":
        return this.coreStartError();
      case "service_core::repair_required": {
        const pending = await this.take(d.takeServiceRepairNotice, "Failed to read the pending service repair notice");
        if (pending === true) d.openPrivilegeDialog({ reason: "serviceLocationRefused" });
        return;
      }
      case "service_core::app_data_not_owned": {
        const command = await this.take(d.takeServiceOwnerNotice, "Failed to read the pending service owner notice");
        if (typeof command === "string") d.replaceOwnerNotice(command);
        return;
      }
      case "service_core::sidecar_fallback": {
        const notice = await this.take(d.takeServiceFallbackNotice, "Failed to read the pending service fallback notice");
        if (notice === undefined || notice === null) return;
        if (notice.kind === "coreRejected") {
          d.notice("warning", "settings.feedback.notifications.clashService.permissionFallback", 0, { reason: notice.reason });
        } else if (notice.kind === "notAutoStarted") {
          d.openPrivilegeDialog({ reason: "serviceNotAutoStarted" });
        } else {
          d.notice("warning", "settings.feedback.notifications.clashService.sidecarFallback");
        }
        return;
      }
      case "dns_override::auto_disabled": {
        const pending = await this.take(d.takeDnsOverrideNotice, "Failed to read the pending DNS override notice");
        if (pending === true) d.notice("info", "settings.modals.dns.protection.autoDisabled");
        return;
      }
      case "enhance::discarded_keys": {
        const keys = await this.take(d.takeDiscardedKeysNotice, "Failed to read the pending discarded keys notice");
        if (typeof keys === "string") d.notice("warning", "profiles.page.feedback.notices.discardedKeys", { keys });
        return;
      }
      case "app_restart::core_stop_failed":
        d.notice("error", "layout.feedback.errors.restartCoreStopFailed", ...(message ? [message] : []));
        return;
      case "app_quit::core_stop_failed":
        d.notice("error", "layout.feedback.errors.quitCoreStopFailed", ...(message ? [message] : []));
        return;
      case "mixed_port::fallback": {
        const [oldPort = "", newPort = ""] = message.split(",").map((p) => p.trim());
        d.notice("info", "settings.modals.clashPort.messages.automaticFallback", { oldPort, newPort });
        return;
      }
      case "mixed_port::fallback_error":
        d.notice("error", "settings.modals.clashPort.messages.automaticFallbackFailed", { error: message });
        return;
      default:
        console.warn("未处理的通知状态: " + status);
    }
  }

  private async take<T>(read: () => Promise<T>, failure: string): Promise<T | undefined> {
    try {
      return await read();
    } catch (error) {
      console.warn(failure, error);
      return undefined;
    }
  }

  private async coreStartError(): Promise<void> {
    const seq = ++this.coreErrorSeq;
    const failure = await this.take(this.deps.getCoreStartupError, "Failed to read the pending core startup error");
    if (failure === undefined || seq < this.coreErrorAnswered) return;
    this.coreErrorAnswered = seq;
    if (failure === null) {
      this.lastCoreError = null;
      return;
    }
    const pair = `${failure.kind}\u0000${failure.detail}`;
    if (pair === this.lastCoreError || !(await this.deps.windowShown())) return;
    this.lastCoreError = pair;
    const key =
      failure.kind === "serviceCoreStopped"
        ? "settings.feedback.errors.clash.serviceCoreStopped"
        : "settings.feedback.errors.clash.startFailed";
    this.deps.notice("error", key, failure.detail);
  }
}

export const CATCH_UP_STATUSES: readonly NoticeStatus[] = [
  "dns_override::auto_disabled",
  "enhance::discarded_keys",
  "service_core::sidecar_fallback",
  "service_core::repair_required",
  "service_core::app_data_not_owned",
  "core_start::error",
];
