import { Alert, Box, Link } from "@mui/material";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";

import { useAppStore } from "../../providers/app-store";
import { useKestrin } from "../../providers/settings";
import {
  closeNotice, currentNotices, fullText, shownText, showError, showNotice, subscribeNotices, cutText, removeNoticesWhere,
  RAW_KEY, type Notice, type TextRef,
} from "../../services/notice";
import { openUrl, SERVICE_PERMISSION_HELP, writeClipboardText } from "../../services/shell-plugins";
import { useT } from "../../services/translate";

const CORE_RUNNING = /process kestrin-mihomo(?:-alpha|-al)?(?:\.exe)? (?:\(PID (\d+)\) is still running|remains after IPC failure); refusing a second core$/;
const PERMISSION_FALLBACK = "settings.feedback.notifications.clashService.permissionFallback";
const APP_DATA_NOT_OWNED = "settings.feedback.notifications.clashService.appDataNotOwned";

function messageParam(ref: TextRef): string | undefined {
  const message = ref.params?.message;
  return typeof message === "string" ? message : undefined;
}

function coreRunning(message: string): RegExpExecArray | null {
  return CORE_RUNNING.exec(message.replace(/^Service core rejected:\s*/, ""));
}

// Says that another core kept ours from starting: untrue once ours runs.
function saysAnotherCoreRuns(notice: Notice): boolean {
  if (!("text" in notice.content)) return false;
  const message = messageParam(notice.content.text);
  return message !== undefined && coreRunning(message) !== null;
}

function copyText(ref: TextRef, t: ReturnType<typeof useT>): string {
  if (ref.key === PERMISSION_FALLBACK) return String(ref.params?.reason ?? "");
  if (ref.key === APP_DATA_NOT_OWNED) return String(ref.params?.command ?? "");
  if (ref.key === RAW_KEY) return messageParam(ref) ?? "";
  return fullText(ref, t);
}

function RepairGuide() {
  const t = useT();
  return (
    <Link
      component="button"
      onClick={() => openUrl(SERVICE_PERMISSION_HELP).catch((error) => showError(error))}
      sx={{ display: "block", mt: 0.5 }}
    >
      {t("settings.feedback.notifications.clashService.permissionRepairGuide")}
    </Link>
  );
}

function NoticeBody({ text: textRef }: { text: TextRef }): ReactNode {
  const t = useT();
  const message = messageParam(textRef);
  const running = message !== undefined ? coreRunning(message) : null;
  if (running && message !== undefined) {
    return (
      <Box>
        {message.startsWith("Service core rejected:") && (
          <>
            <div>{t("settings.feedback.notifications.clashService.permissionRejectedReason")}</div>
            <RepairGuide />
          </>
        )}
        <div>{t("settings.feedback.errors.clashService.coreAlreadyRunning")}</div>
        {running[1] && <div>PID {running[1]}</div>}
        <details>
          <summary>{t("shared.feedback.errors.details")}</summary>
          <Box component="pre" sx={{ userSelect: "text", maxHeight: 160, overflow: "auto", whiteSpace: "pre-wrap", m: 0 }}>
            {message}
          </Box>
        </details>
      </Box>
    );
  }
  if (textRef.key === PERMISSION_FALLBACK) {
    return (
      <Box>
        <div>{cutText(t(PERMISSION_FALLBACK))}</div>
        <div>{cutText(t("settings.feedback.notifications.clashService.permissionRejectedReason", { reason: textRef.params?.reason }))}</div>
        <RepairGuide />
      </Box>
    );
  }
  if (textRef.key === APP_DATA_NOT_OWNED) {
    return (
      <Box>
        <div>{cutText(t(APP_DATA_NOT_OWNED))}</div>
        <Box component="code" sx={{ display: "block", userSelect: "text", mt: 0.5, whiteSpace: "pre-wrap" }}>
          {String(textRef.params?.command ?? "")}
        </Box>
      </Box>
    );
  }
  return <>{shownText(textRef, t)}</>;
}

const ANCHORS: Record<string, Record<string, number>> = {
  "top-left": { top: 20, left: 20 },
  "top-right": { top: 20, right: 20 },
  "bottom-left": { bottom: 20, left: 20 },
  "bottom-right": { bottom: 20, right: 20 },
};

export function NoticeStack() {
  const [notices, setNotices] = useState<readonly Notice[]>(currentNotices());
  const { settings } = useKestrin();
  const { state } = useAppStore();
  const t = useT();
  useEffect(() => subscribeNotices(setNotices), []);
  // When our core comes up, what was said about another one keeping it from starting is past.
  const coreRuns = !!state.runState && state.runState.mode !== "NotRunning";
  useEffect(() => {
    if (coreRuns) removeNoticesWhere(saysAnotherCoreRuns);
  }, [coreRuns]);
  const anchor = ANCHORS[settings?.notice_position ?? ""] ?? ANCHORS["top-right"];

  const onCopy = (event: MouseEvent, notice: Notice) => {
    event.preventDefault();
    if (!("text" in notice.content)) return;
    writeClipboardText(copyText(notice.content.text, t)).then(
      () => showNotice("success", "shared.feedback.notifications.common.copySuccess", 1000),
      (error) => console.warn("[NoticeManager] copy to clipboard failed:", error),
    );
  };

  return (
    <Box
      data-testid="notice-stack"
      sx={{ position: "fixed", zIndex: 1500, maxWidth: 360, display: "flex", flexDirection: "column", gap: "10px", ...anchor }}
    >
      {notices.map((notice) => (
        <Alert
          key={notice.id}
          variant="filled"
          severity={notice.type}
          onClose={() => closeNotice(notice.id)}
          onContextMenu={(e) => onCopy(e, notice)}
          data-notice-code={notice.code}
          sx={{ wordBreak: "break-word" }}
        >
          {"text" in notice.content ? <NoticeBody text={notice.content.text} /> : notice.content.element}
        </Alert>
      ))}
    </Box>
  );
}
