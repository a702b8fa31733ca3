import { useEffect, useMemo, useState } from "react";
import {
  Alert, Button, Dialog, DialogActions, DialogContent, DialogTitle, FormControl, InputLabel, MenuItem, Radio, RadioGroup,
  FormControlLabel, Select, TextField, Typography,
} from "@mui/material";

import { currentProfile } from "../../providers/queries";
import { useCoreData } from "../../providers/core-data";
import { getProfiles, commands } from "../../services/cmds";
import type { Connection } from "../../services/core-streams";
import { runFlight } from "../../services/single-flight";
import { showSuccess } from "../../services/notice";
import { useT } from "../../services/translate";
import { errorText } from "../profiles/logic";
import {
  candidates, cidrType, existingPolicy, readRulesItem, rootDomain, RulesItemError, UNUSABLE, usable, validCidr, validSuffix,
  writeRule, type DomainScope, type RuleKind, type RulesItem,
} from "./logic";

const KINDS: RuleKind[] = ["domain", "process", "source", "destination"];
const PROFILE_CHANGED = "connections.rule.errors.profileChanged";

export type RuleTarget = { profile: string; rules: string; name: string };

async function sameTarget(target: RuleTarget): Promise<boolean> {
  const profiles = await getProfiles();
  const current = currentProfile(profiles);
  return current?.uid === target.profile && current?.option?.rules === target.rules;
}

export function RuleDialog({ connection, initialKind, target, onClose }: {
  connection: Connection; initialKind: RuleKind; target: RuleTarget; onClose: () => void;
}) {
  const t = useT();
  const { proxyView, clashConfig } = useCoreData();
  const offered = useMemo(() => candidates(connection), [connection]);
  const [kind, setKind] = useState<RuleKind>(offered[initialKind] ? initialKind : (KINDS.find((k) => offered[k]) ?? "domain"));
  const host = connection.metadata.host;
  const root = rootDomain(host);
  const [scope, setScope] = useState<DomainScope>("exact");
  const [value, setValue] = useState(offered[kind]?.value ?? "");
  const [policy, setPolicy] = useState("DIRECT");
  const [item, setItem] = useState<RulesItem | undefined>();
  const [error, setError] = useState<string | undefined>();
  const [readFailed, setReadFailed] = useState<string | undefined>();
  const [attempt, setAttempt] = useState(0);
  const [saving, setSaving] = useState(false);

  useEffect(() => proxyView.registerConsumer(), [proxyView.registerConsumer]); // eslint-disable-line react-hooks/exhaustive-deps
  const policies = useMemo(() => ["DIRECT", "REJECT", ...(proxyView.value?.groups ?? []).map((g) => g.name)], [proxyView.value]);
  const type = kind === "domain" ? (scope === "exact" ? "DOMAIN" : "DOMAIN-SUFFIX") : kind === "process" ? offered.process?.type ?? "" : cidrType(kind, value);

  useEffect(() => {
    let alive = true;
    setReadFailed(undefined);
    (async () => {
      if (!(await sameTarget(target))) throw new RulesItemError(PROFILE_CHANGED);
      return readRulesItem(await commands.readProfileFile(target.rules));
    })().then(
      (read) => alive && setItem(read),
      (e) => alive && setReadFailed(e instanceof RulesItemError ? t(e.message) : errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [target, attempt]); // eslint-disable-line react-hooks/exhaustive-deps

  const existing = item ? existingPolicy(item, type, value.trim()) : undefined;
  useEffect(() => {
    if (existing !== undefined) setPolicy(existing);
  }, [existing]);

  const pickKind = (next: RuleKind) => {
    setKind(next);
    setScope("exact");
    setValue(offered[next]?.value ?? "");
    setError(undefined);
  };
  const pickScope = (next: DomainScope) => {
    setScope(next);
    setValue(next === "root" && root ? root : host);
    setError(undefined);
  };

  const check = (): string | undefined => {
    const v = value.trim();
    if (!usable(v) || !usable(policy)) return UNUSABLE;
    if (kind === "domain" && scope !== "exact" && !validSuffix(v, host)) return "connections.rule.errors.suffix";
    if ((kind === "source" || kind === "destination") && !validCidr(v)) return "connections.rule.errors.cidr";
    return undefined;
  };

  const save = async () => {
    const problem = check();
    setError(problem && t(problem));
    if (problem || !item) return;
    setSaving(true);
    try {
      await runFlight(`save-profile-file:${target.rules}`, async () => {
        if (!(await sameTarget(target))) throw new RulesItemError(PROFILE_CHANGED);
        const fresh = readRulesItem(await commands.readProfileFile(target.rules));
        if (!(await sameTarget(target))) throw new RulesItemError(PROFILE_CHANGED);
        const outcome = await commands.saveProfileFile(target.rules, writeRule(fresh, type, value.trim(), policy));
        if (outcome.status !== "valid") throw new RulesItemError("connections.rule.errors.notApplied");
      }, { errorNotice: false });
      showSuccess("connections.rule.saved");
      onClose();
    } catch (e) {
      setError(e instanceof RulesItemError ? t(e.message) : errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const mode = String((clashConfig.value as { mode?: unknown } | undefined)?.mode ?? "rule").toLowerCase();
  const hint = kind === "source" ? "connections.rule.hints.source" : kind === "destination" ? "connections.rule.hints.destination"
    : kind === "process" ? (offered.process?.type === "PROCESS-PATH" ? "connections.rule.hints.processPath" : "connections.rule.hints.processName") : undefined;

  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm" data-testid="rule-dialog">
      <DialogTitle>{t(existing !== undefined ? "connections.rule.modifyTitle" : "connections.rule.addTitle")}</DialogTitle>
      <DialogContent sx={{ display: "flex", flexDirection: "column", gap: 2, pt: "8px !important" }}>
        {readFailed !== undefined && (
          <Alert severity="error" data-testid="rule-read-error" action={<Button color="inherit" size="small" onClick={() => setAttempt((n) => n + 1)}>{t("connections.rule.retry")}</Button>}>
            {readFailed}
          </Alert>
        )}
        {mode !== "rule" && <Alert severity="info">{t("connections.rule.ruleModeOnly")}</Alert>}
        <FormControl size="small">
          <InputLabel>{t("connections.rule.matchBy")}</InputLabel>
          <Select data-testid="rule-kind" label={t("connections.rule.matchBy")} value={kind} onChange={(e) => pickKind(e.target.value as RuleKind)}>
            {KINDS.map((k) => (
              <MenuItem key={k} value={k} disabled={!offered[k]} data-kind={k}>
                {t(`connections.rule.kinds.${k}`)}{!offered[k] && ` (${t("connections.rule.notAvailable")})`}
              </MenuItem>
            ))}
          </Select>
        </FormControl>
        {kind === "domain" && (
          <RadioGroup value={scope} onChange={(e) => pickScope(e.target.value as DomainScope)}>
            <FormControlLabel value="exact" control={<Radio size="small" />} label={t("connections.rule.scope.exact")} />
            <FormControlLabel value="suffix" data-testid="scope-suffix" control={<Radio size="small" />} label={t("connections.rule.scope.suffix")} />
            {root && <FormControlLabel value="root" control={<Radio size="small" />} label={t("connections.rule.scope.root", { domain: root })} />}
          </RadioGroup>
        )}
        <TextField
          size="small"
          label={kind === "domain" ? t("connections.rule.matchingDomain") : t(`connections.rule.kinds.${kind}`)}
          helperText={kind === "domain" ? t("connections.rule.currentDomain", { host }) : hint && t(hint)}
          value={value}
          slotProps={{ htmlInput: { "data-testid": "rule-value" } }}
          onChange={(e) => {
            setValue(e.target.value);
            setError(undefined);
          }}
        />
        <FormControl size="small">
          <InputLabel>{t("connections.rule.policy")}</InputLabel>
          <Select data-testid="rule-policy" label={t("connections.rule.policy")} value={policy} onChange={(e) => setPolicy(e.target.value)}>
            {[...policies, ...(policies.includes(policy) ? [] : [policy])].map((p) => <MenuItem key={p} value={p}>{p}</MenuItem>)}
          </Select>
        </FormControl>
        {!policies.includes(policy) && <Alert severity="warning">{t("connections.rule.policyGone")}</Alert>}
        <Typography variant="body2" color="text.secondary">
          {t(existing !== undefined ? "connections.rule.updateExisting" : "connections.rule.addPrepend", { name: target.name })}
          {" "}{t("connections.rule.takesEffect")}
        </Typography>
        {error && <Alert severity="error" data-testid="rule-error">{error}</Alert>}
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.cancel")}</Button>
        <Button variant="contained" data-testid="rule-save" disabled={!item || saving} onClick={() => void save()}>{t("shared.actions.save")}</Button>
      </DialogActions>
    </Dialog>
  );
}
