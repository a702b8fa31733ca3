import {
  Alert, Button, Dialog, DialogActions, DialogContent, DialogTitle, FormControlLabel, MenuItem, Stack, Switch, TextField,
} from "@mui/material";
import { useState } from "react";
import { Controller, useForm } from "react-hook-form";

import type { PrfItem, PrfOption } from "../../bindings/commands";
import { commands, createProfile } from "../../services/cmds";
import { showError, showInfo, showSuccess } from "../../services/notice";
import { runFlight } from "../../services/single-flight";
import { useT } from "../../services/translate";
import { RECOMMENDED_INTERVAL, RETRY_OPTION, shortInterval } from "./logic";

type FormValues = {
  type: string;
  name: string;
  desc: string;
  url: string;
  user_agent: string;
  timeout_seconds: string;
  update_interval: string;
  with_proxy: boolean;
  self_proxy: boolean;
  danger_accept_invalid_certs: boolean;
  allow_auto_update: boolean;
};

const numberOrNone = (text: string) => (text.trim() === "" ? undefined : Number(text));

function defaults(item?: PrfItem): FormValues {
  const o = item?.option;
  return {
    type: item?.type ?? "remote",
    name: item?.name ?? "",
    desc: item?.desc ?? "",
    url: item?.url ?? "",
    user_agent: o?.user_agent ?? "",
    timeout_seconds: o?.timeout_seconds?.toString() ?? "",
    update_interval: o?.update_interval?.toString() ?? "",
    with_proxy: o?.with_proxy ?? false,
    self_proxy: o?.self_proxy ?? false,
    danger_accept_invalid_certs: o?.danger_accept_invalid_certs ?? false,
    allow_auto_update: o?.allow_auto_update ?? true,
  };
}

function optionOf(v: FormValues, keep?: PrfOption): PrfOption {
  const option: Record<string, unknown> = {
    ...(keep ?? { merge: null, script: null, rules: null, proxies: null, groups: null }),
    with_proxy: v.with_proxy,
    self_proxy: v.self_proxy,
    danger_accept_invalid_certs: v.danger_accept_invalid_certs,
    allow_auto_update: v.allow_auto_update,
  };
  for (const key of ["user_agent", "timeout_seconds", "update_interval"]) delete option[key];
  if (v.user_agent.trim() !== "") option.user_agent = v.user_agent;
  const timeout = numberOrNone(v.timeout_seconds);
  if (timeout !== undefined) option.timeout_seconds = timeout;
  const interval = numberOrNone(v.update_interval);
  if (interval !== undefined) option.update_interval = interval;
  return option as PrfOption;
}

// "Create Profile" / "Edit Profile". `item` edits an existing profile.
export function ProfileForm({ item, onClose, onSaved }: { item?: PrfItem; onClose: () => void; onSaved: (uid: string | null) => void }) {
  const t = useT();
  const { control, handleSubmit, watch, setValue, register } = useForm<FormValues>({ defaultValues: defaults(item) });
  const [file, setFile] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const type = watch("type");
  const interval = numberOrNone(watch("update_interval"));
  const editing = item !== undefined;

  const save = handleSubmit(async (v) => {
    if (!v.type) return showError("profiles.modals.profileForm.errors.typeRequired");
    if (v.type === "remote" && v.url.trim() === "") return showError("profiles.modals.profileForm.errors.urlRequired");
    if (editing && !item?.uid) return showError("profiles.modals.profileForm.errors.missingUid");
    const name = v.name.trim() === "" ? `${v.type} file` : v.name;
    const option = optionOf(v, item?.option);
    const send = (opt: PrfOption) =>
      editing
        ? runFlight("patch-profile", () =>
            commands.patchProfile(item?.uid as string, {
              type: v.type, name, desc: v.desc, file: null, url: v.type === "remote" ? v.url : null,
              selected: null, extra: null, updated: null, option: opt,
            }), { errorNotice: false })
        : runFlight("create-profile", () => createProfile({ type: v.type, name, desc: v.desc, url: v.url, option: opt }, file), { errorNotice: false });
    setBusy(true);
    try {
      await send(option);
    } catch (error) {
      if (v.type !== "remote") {
        showError("profiles.modals.profileForm.errors.saveFailed", error);
        setBusy(false);
        return;
      }
      showInfo("profiles.modals.profileForm.feedback.retrying");
      try {
        await send({ ...option, ...RETRY_OPTION });
        if (editing) await send(option);
        showSuccess("profiles.modals.profileForm.feedback.retrySucceeded");
      } catch (retryError) {
        showError("profiles.modals.profileForm.errors.saveFailed", retryError);
        setBusy(false);
        return;
      }
    }
    setBusy(false);
    onSaved(item?.uid ?? null);
  });

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle>{t(editing ? "profiles.modals.profileForm.editTitle" : "profiles.modals.profileForm.createTitle")}</DialogTitle>
      <DialogContent>
        <Stack spacing={1.5} sx={{ pt: 1 }} data-testid="profile-form">
          <Controller
            name="type"
            control={control}
            render={({ field }) => (
              <TextField select size="small" label={t("profiles.modals.profileForm.fields.type")} {...field} disabled={editing}>
                <MenuItem value="remote">{t("profiles.modals.profileForm.types.remote")}</MenuItem>
                <MenuItem value="local">{t("profiles.modals.profileForm.types.local")}</MenuItem>
              </TextField>
            )}
          />
          <TextField size="small" label={t("profiles.modals.profileForm.fields.name")} {...register("name")} />
          <TextField size="small" label={t("profiles.modals.profileForm.fields.description")} {...register("desc")} />
          {type === "local" && !editing && (
            <Button variant="outlined" component="label">
              {file === null ? t("profiles.modals.profileForm.fields.chooseFile") : t("profiles.modals.profileForm.fields.fileChosen")}
              <input
                hidden
                type="file"
                accept=".yaml,.yml"
                onChange={async (e) => {
                  const chosen = e.target.files?.[0];
                  if (!chosen) return;
                  setFile(await chosen.text());
                  if (watch("name").trim() === "") setValue("name", chosen.name);
                }}
              />
            </Button>
          )}
          {type === "remote" && (
            <>
              <TextField size="small" label={t("profiles.modals.profileForm.fields.subscriptionUrl")} {...register("url")} multiline maxRows={3} />
              <TextField size="small" label={t("profiles.modals.profileForm.fields.userAgent")} placeholder="tarnwell/v2.6.0" {...register("user_agent")} />
              <TextField size="small" type="number" label={t("profiles.modals.profileForm.fields.timeout")} placeholder="60" {...register("timeout_seconds")} />
              <TextField size="small" type="number" label={t("profiles.modals.profileForm.fields.updateInterval")} {...register("update_interval")} slotProps={{ htmlInput: { "data-testid": "update-interval" } }} />
              {shortInterval(interval) && (
                <Alert severity="warning" data-testid="interval-warning">
                  {t("profiles.modals.profileForm.hints.shortInterval", { minutes: RECOMMENDED_INTERVAL })}
                </Alert>
              )}
              {(["with_proxy", "self_proxy", "danger_accept_invalid_certs", "allow_auto_update"] as const).map((key) => (
                <Controller
                  key={key}
                  name={key}
                  control={control}
                  render={({ field }) => (
                    <FormControlLabel
                      label={t(`profiles.modals.profileForm.fields.${key}`)}
                      control={
                        <Switch
                          checked={field.value}
                          onChange={(_, on) => {
                            field.onChange(on);
                            if (on && key === "with_proxy") setValue("self_proxy", false);
                            if (on && key === "self_proxy") setValue("with_proxy", false);
                          }}
                        />
                      }
                    />
                  )}
                />
              ))}
            </>
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.cancel")}</Button>
        <Button variant="contained" disabled={busy} onClick={save}>
          {t("shared.actions.save")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
