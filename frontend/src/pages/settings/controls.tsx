// Rows, sections and bound controls shared by every settings section.
import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, Paper, Tooltip, Typography } from "@mui/material";
import { useCallback, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { mutate } from "swr";

import type { IKestrin, YamlMapping } from "../../bindings/commands";
import { readClashConfig } from "../../providers/core-data";
import { useKestrin } from "../../providers/settings";
import { readFresh, refreshKeys } from "../../services/cache";
import { commands } from "../../services/cmds";
import { showError } from "../../services/notice";
import { useT } from "../../services/translate";
import { CoreWrites, type CoreWriteBackend } from "./core-writes";

export function Section({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  const t = useT();
  return (
    <Paper variant="outlined" data-testid={testId} sx={{ mb: 1.5, borderRadius: 2, overflow: "hidden" }}>
      <Typography sx={{ px: 2, pt: 1.5, pb: 0.5, fontWeight: 700, fontSize: 15 }}>{t(title)}</Typography>
      <Box>{children}</Box>
    </Paper>
  );
}

type ItemProps = {
  label: string;
  entry?: string;
  extra?: ReactNode;
  tooltip?: string;
  secondary?: ReactNode;
  onClick?: () => void;
  children?: ReactNode;
};

// One row: the label (with an info tooltip or icons) and its control. The
// row names its search entry so the search can find and outline it.
export function Item({ label, entry, extra, tooltip, secondary, onClick, children }: ItemProps) {
  const t = useT();
  return (
    <Box
      data-setting={entry ?? label}
      onClick={onClick}
      sx={{
        display: "flex", alignItems: "center", gap: 1, px: 2, minHeight: 44, cursor: onClick ? "pointer" : "default",
        "&:hover": onClick ? { bgcolor: "action.hover" } : undefined,
      }}
    >
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
          <Typography sx={{ fontSize: 14 }}>{t(label)}</Typography>
          {tooltip && (
            <Tooltip title={t(tooltip)}>
              <Box component="span" aria-label={t(tooltip)} sx={{ fontSize: 12, color: "text.secondary", cursor: "help" }}>ⓘ</Box>
            </Tooltip>
          )}
          {extra}
        </Box>
        {secondary && <Typography sx={{ fontSize: 12, color: "text.secondary" }}>{secondary}</Typography>}
      </Box>
      {children}
    </Box>
  );
}

// Two overlapping sheets: the copy action.
export function CopyGlyph() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <rect x="9" y="9" width="11" height="11" rx="2" />
      <path d="M5 15V5a2 2 0 0 1 2-2h10" />
    </svg>
  );
}

export function IconAction({ label, onClick, testId, children, disabled }: { label: string; onClick: () => void; testId?: string; children: ReactNode; disabled?: boolean }) {
  const t = useT();
  return (
    <Tooltip title={t(label)}>
      <span>
        <IconButton
          size="small"
          data-testid={testId}
          aria-label={t(label)}
          disabled={disabled}
          onClick={(e) => {
            e.stopPropagation();
            onClick();
          }}
        >
          {children}
        </IconButton>
      </span>
    </Tooltip>
  );
}

// A settings dialog: title, body, and Cancel / Save (Save omitted when read-only).
export function SettingsDialog(props: {
  open: boolean;
  title: string;
  testId: string;
  onClose: () => void;
  onSave?: () => void;
  saving?: boolean;
  // Until its values are read the dialog shows a spinner and cannot be saved.
  loading?: boolean;
  saveLabel?: string;
  actions?: ReactNode;
  maxWidth?: "xs" | "sm" | "md";
  children: ReactNode;
}) {
  const t = useT();
  return (
    <Dialog open={props.open} onClose={props.onClose} fullWidth maxWidth={props.maxWidth ?? "sm"} data-testid={props.testId}>
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Box sx={{ flex: 1 }}>{t(props.title)}</Box>
        {props.actions}
      </DialogTitle>
      <DialogContent dividers>
        {props.loading ? (
          <Box sx={{ display: "flex", justifyContent: "center", py: 4 }} data-testid={`${props.testId}-loading`}>
            <CircularProgress size={28} />
          </Box>
        ) : (
          props.children
        )}
      </DialogContent>
      <DialogActions>
        <Button data-testid={`${props.testId}-cancel`} onClick={props.onClose}>{t(props.onSave ? "shared.actions.cancel" : "shared.actions.close")}</Button>
        {props.onSave && (
          <Button data-testid={`${props.testId}-save`} variant="contained" disabled={props.saving || props.loading} onClick={props.onSave}>
            {t(props.saving ? "settings.common.saving" : (props.saveLabel ?? "shared.actions.save"))}
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}

// A control bound to one settings key: the new value shows at once and
// returns to the previous one when the write fails.
export function useBoundKestrin() {
  const { settings, mutateKestrin, patchKestrin } = useKestrin();
  const write = useCallback(
    async (patch: Partial<IKestrin>) => {
      void mutateKestrin((current) => ({ ...(current as IKestrin), ...patch }));
      try {
        await patchKestrin(patch);
        return true;
      } catch (error) {
        showError(error);
        return false;
      }
    },
    [mutateKestrin, patchKestrin],
  );
  return { settings, write, mutateKestrin, patchKestrin };
}

const CORE_KEYS = ["getClashConfig", "getRuntimeSummary"];

const coreBackend: CoreWriteBackend = {
  patch: (payload) => commands.patchClashConfig(payload as YamlMapping),
  // Read afresh: a revalidation started before the write ended would bring
  // the value from before it. The controls show the core's values; the
  // running configuration is read only by the dialogs that need it, when open.
  refresh: () => readFresh("getClashConfig", readClashConfig).catch(() => undefined),
  report: showError,
  pause: () => new Promise((resolve) => setTimeout(resolve, 300)),
};

// A core setting written with patch_clash_config; the shown value is the
// latest request's until that write ends, then the core's.
export function useBoundCore() {
  const [writes] = useState(() => new CoreWrites(coreBackend));
  const requested = useSyncExternalStore(writes.subscribe, writes.requested);
  const write = useCallback((payload: Record<string, unknown>, id = "patch-clash-config") => writes.write(payload, id), [writes]);
  return { requested, write };
}

export const refreshCore = () => Promise.all([mutate(["getClashConfig"]), refreshKeys(CORE_KEYS)]);

export type DialogState = { id: string | null; open: (id: string) => void; close: () => void };

export function useDialogs(): DialogState {
  const [id, setId] = useState<string | null>(null);
  return useMemo(() => ({ id, open: setId, close: () => setId(null) }), [id]);
}
