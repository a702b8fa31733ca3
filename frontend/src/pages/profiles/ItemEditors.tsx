import { Alert, Autocomplete, Button, FormControlLabel, MenuItem, Stack, Switch, TextField } from "@mui/material";
import { useEffect, useMemo, useState } from "react";
import { Controller, useForm } from "react-hook-form";

import { commands } from "../../bindings/commands";
import { showError } from "../../services/notice";
import { decodeBase64InSteps, parseShareLink } from "../../services/share-links";
import { useT } from "../../services/translate";
import { LinksArea } from "./LinksArea";
import { BUILTIN_POLICIES, RULE_TYPES, buildRule } from "./rule-types";
import { parsePasted, readKeys, readList, readSeq, readStrings } from "./seq";
import { SeqEditor, SeqEditorLoading, itemKey, type SeqItem, type SeqState } from "./SeqEditor";

// What the editors read from the profile and its merge items.
export type ProfileSources = {
  profileUid: string;
  mergeUid?: string | null;
  groupsUid?: string | null;
  proxiesUid?: string | null;
  globalMergeUid: string;
};

async function readOr(uid: string | null | undefined): Promise<string> {
  if (!uid) return "";
  try {
    return await commands.readProfileFile(uid);
  } catch {
    return "";
  }
}

type Sources = { profile: string; merge: string; global: string; groups: string; proxies: string };

function useSources(s: ProfileSources): Sources | null {
  const [texts, setTexts] = useState<Sources | null>(null);
  useEffect(() => {
    Promise.all([readOr(s.profileUid), readOr(s.mergeUid), readOr(s.globalMergeUid), readOr(s.groupsUid), readOr(s.proxiesUid)]).then(
      ([profile, merge, global, groups, proxies]) => setTexts({ profile, merge, global, groups, proxies }),
    );
  }, [s.profileUid, s.mergeUid, s.globalMergeUid, s.groupsUid, s.proxiesUid]);
  return texts;
}

// Names of a mapping in the profile, its merge item and the global Merge item.
const namesIn = (src: Sources, key: string) => [...new Set([...readKeys(src.profile, key), ...readKeys(src.merge, key), ...readKeys(src.global, key)])];

// Group names after the groups item: prepended, own not deleted, appended.
function groupNames(src: Sources): string[] {
  const seq = readSeq<Record<string, unknown>>(src.groups);
  const own = readList(src.profile, "proxy-groups").map((g) => String(g.name));
  const deleted = new Set(seq.delete);
  return [...seq.prepend.map(itemKey), ...own.filter((n) => !deleted.has(n)), ...seq.append.map(itemKey)];
}

type EditorProps = { uid: string; title: string; sources: ProfileSources; onClose: () => void; onSaved: () => void };

export function RulesEditor(props: EditorProps) {
  const t = useT();
  const src = useSources(props.sources);
  const [type, setType] = useState("DOMAIN");
  const [content, setContent] = useState("");
  const [policy, setPolicy] = useState("DIRECT");
  const [noResolve, setNoResolve] = useState(false);
  // Read once per opening, not on every keystroke: a profile can be a large document.
  const read = useMemo(
    () =>
      src && {
        own: readStrings(src.profile, "rules"),
        policies: [...BUILTIN_POLICIES, ...groupNames(src)],
        ruleSets: namesIn(src, "rule-providers"),
        subRules: namesIn(src, "sub-rules"),
      },
    [src],
  );
  if (!read) return <SeqEditorLoading title={props.title} onClose={props.onClose} />;
  const { own, policies } = read;
  const spec = RULE_TYPES.find((r) => r.name === type);
  const choices = type === "RULE-SET" ? read.ruleSets : type === "SUB-RULE" ? read.subRules : null;

  const form = (_state: SeqState, add: (items: SeqItem[], where: "prepend" | "append") => void) => {
    const push = (where: "prepend" | "append") => {
      const built = buildRule(type, content, policy, noResolve);
      if (!built.ok) return showError(built.error === "required" ? "profiles.modals.rulesEditor.errors.conditionRequired" : "profiles.modals.rulesEditor.errors.invalidRule");
      add([built.rule], where);
    };
    return (
      <Stack spacing={1.5}>
        <TextField select size="small" label={t("profiles.modals.rulesEditor.fields.type")} value={type} onChange={(e) => setType(e.target.value)} slotProps={{ htmlInput: { "data-testid": "rule-type" } }}>
          {RULE_TYPES.map((r) => (
            <MenuItem key={r.name} value={r.name}>
              {t(`profiles.modals.rulesEditor.ruleTypes.${r.name}`)}
            </MenuItem>
          ))}
        </TextField>
        {choices ? (
          <TextField select size="small" label={t("profiles.modals.rulesEditor.fields.content")} value={content} onChange={(e) => setContent(e.target.value)}>
            {choices.map((c) => (
              <MenuItem key={c} value={c}>
                {c}
              </MenuItem>
            ))}
          </TextField>
        ) : (
          <TextField size="small" label={t("profiles.modals.rulesEditor.fields.content")} placeholder={spec?.example} disabled={type === "MATCH"} value={content} onChange={(e) => setContent(e.target.value)} />
        )}
        <TextField select size="small" label={t("profiles.modals.rulesEditor.fields.policy")} value={policy} onChange={(e) => setPolicy(e.target.value)}>
          {policies.map((p) => (
            <MenuItem key={p} value={p}>
              {(BUILTIN_POLICIES as readonly string[]).includes(p) ? t(`profiles.modals.rulesEditor.policies.${p}`) : p}
            </MenuItem>
          ))}
        </TextField>
        {spec?.noResolve && <FormControlLabel label={t("profiles.modals.rulesEditor.fields.noResolve")} control={<Switch checked={noResolve} onChange={(_, v) => setNoResolve(v)} />} />}
        <Button variant="contained" onClick={() => push("prepend")}>{t("profiles.modals.rulesEditor.actions.prepend")}</Button>
        <Button variant="contained" onClick={() => push("append")}>{t("profiles.modals.rulesEditor.actions.append")}</Button>
      </Stack>
    );
  };
  return <SeqEditor kind="rules" uid={props.uid} title={props.title} own={own} onClose={props.onClose} onSaved={props.onSaved} form={form} />;
}

const GROUP_TYPES = ["select", "url-test", "fallback", "load-balance", "relay"];
const PROXY_TYPES = ["direct", "reject", "ss", "ssr", "snell", "http", "socks5", "vmess", "vless", "trojan", "hysteria", "hysteria2", "tuic", "wireguard", "anytls", "ssh", "mieru"];
const TEXT_FIELDS = ["icon", "url", "expected-status", "interval", "timeout", "max-failed-times", "routing-mark", "filter", "exclude-filter"] as const;
const NUMBER_FIELDS = new Set(["interval", "timeout", "max-failed-times", "routing-mark"]);
const SWITCHES = ["include-all", "include-all-proxies", "include-all-providers", "lazy", "disable-udp", "hidden"] as const;
const PLACEHOLDERS: Record<string, string> = { url: "https://www.gstatic.com/generate_204", "expected-status": "*", interval: "300" };

type GroupForm = Record<string, unknown> & { type: string; name: string; proxies: string[]; use: string[]; "exclude-type": string[]; "interface-name": string };

export function GroupsEditor(props: EditorProps) {
  const t = useT();
  const src = useSources(props.sources);
  const [interfaces, setInterfaces] = useState<string[]>([]);
  const { control, register, getValues } = useForm<GroupForm>({
    defaultValues: { type: "select", name: "", proxies: [], use: [], "exclude-type": [], "interface-name": "", interval: "300", timeout: "5000", "max-failed-times": "5", lazy: true },
  });
  useEffect(() => {
    commands.getNetworkInterfaces().then((names) => setInterfaces(names.map(String))).catch(() => undefined);
  }, []);
  // Read once per opening, not on every keystroke: a profile can be a large document.
  const read = useMemo(() => {
    if (!src) return null;
    const proxySeq = readSeq<Record<string, unknown>>(src.proxies);
    const deletedProxies = new Set(proxySeq.delete);
    return {
      own: readList(src.profile, "proxy-groups"),
      proxyNames: [...proxySeq.prepend.map(itemKey), ...readList(src.profile, "proxies").map((p) => String(p.name)).filter((n) => !deletedProxies.has(n)), ...proxySeq.append.map(itemKey)],
      providers: namesIn(src, "proxy-providers"),
    };
  }, [src]);
  if (!read) return <SeqEditorLoading title={props.title} onClose={props.onClose} />;
  const { own, proxyNames } = read;

  const form = (state: SeqState, add: (items: SeqItem[], where: "prepend" | "append") => void) => {
    const deleted = new Set(state.deleted);
    const members = [...BUILTIN_POLICIES, ...state.prepend.map(itemKey), ...state.own.map(itemKey).filter((n) => !deleted.has(n)), ...state.append.map(itemKey), ...proxyNames];
    const push = (where: "prepend" | "append") => {
      const v = getValues();
      const name = v.name.trim();
      if (name === "") return showError("profiles.modals.groupsEditor.errors.nameRequired");
      const taken = [...state.own, ...(where === "prepend" ? state.prepend : state.append)].map(itemKey);
      if (taken.includes(name)) return showError("profiles.modals.groupsEditor.errors.nameExists");
      const group: Record<string, unknown> = { name, type: v.type };
      if (v.proxies.length) group.proxies = v.proxies;
      if (v.use.length) group.use = v.use;
      for (const key of TEXT_FIELDS) {
        const text = String(v[key] ?? "").trim();
        if (text !== "") group[key] = NUMBER_FIELDS.has(key) ? Number(text) : text;
      }
      if (v["interface-name"]) group["interface-name"] = v["interface-name"];
      if (v["exclude-type"].length) group["exclude-type"] = v["exclude-type"].join("|");
      for (const key of SWITCHES) if (v[key]) group[key] = true;
      add([group], where);
    };
    const multi = (name: "proxies" | "use" | "exclude-type", options: string[]) => (
      <Controller
        name={name}
        control={control}
        render={({ field }) => (
          <Autocomplete multiple size="small" options={[...new Set(options)]} value={field.value} onChange={(_, v) => field.onChange(v)} renderInput={(p) => <TextField {...p} label={name} />} />
        )}
      />
    );
    return (
      <Stack spacing={1.2}>
        <Controller
          name="type"
          control={control}
          render={({ field }) => (
            <TextField select size="small" label="type" {...field}>
              {GROUP_TYPES.map((g) => (
                <MenuItem key={g} value={g}>
                  {t(`profiles.modals.groupsEditor.strategies.${g}`)}
                </MenuItem>
              ))}
            </TextField>
          )}
        />
        <TextField size="small" label="name" {...register("name")} slotProps={{ htmlInput: { "data-testid": "group-name" } }} />
        {multi("proxies", members)}
        {multi("use", read.providers)}
        {TEXT_FIELDS.map((key) => (
          <TextField key={key} size="small" label={key} placeholder={PLACEHOLDERS[key]} {...register(key)} />
        ))}
        <Controller
          name="interface-name"
          control={control}
          render={({ field }) => (
            <TextField select size="small" label="interface-name" {...field}>
              <MenuItem value="">-</MenuItem>
              {interfaces.map((i) => (
                <MenuItem key={i} value={i}>
                  {i}
                </MenuItem>
              ))}
            </TextField>
          )}
        />
        {multi("exclude-type", PROXY_TYPES)}
        {SWITCHES.map((key) => (
          <Controller key={key} name={key} control={control} render={({ field }) => <FormControlLabel label={key} control={<Switch checked={Boolean(field.value)} onChange={(_, on) => field.onChange(on)} />} />} />
        ))}
        <Button variant="contained" onClick={() => push("prepend")}>{t("profiles.modals.groupsEditor.actions.prepend")}</Button>
        <Button variant="contained" onClick={() => push("append")}>{t("profiles.modals.groupsEditor.actions.append")}</Button>
      </Stack>
    );
  };
  return <SeqEditor kind="groups" uid={props.uid} title={props.title} own={own} onClose={props.onClose} onSaved={props.onSaved} form={form} />;
}

// The links and their two buttons: typing and pasting draw this form alone.
function ProxyLinks({ add }: { add: (items: SeqItem[], where: "prepend" | "append") => void }) {
  const t = useT();
  const [text, setText] = useState("");
  const [working, setWorking] = useState(false);
  const push = async (where: "prepend" | "append") => {
    setWorking(true);
    try {
      add(await parsePasted(text, decodeBase64InSteps, parseShareLink), where);
    } finally {
      setWorking(false);
    }
  };
  return (
    <Stack spacing={1.5}>
      {/* Fixed height: one that grows measures a whole paste again on every render. */}
      <TextField
        multiline
        rows={8}
        size="small"
        placeholder={t("profiles.modals.proxiesEditor.placeholder")}
        value={text}
        slotProps={{ input: { inputComponent: LinksArea as never }, htmlInput: { "data-testid": "proxy-links", onText: setText } }}
      />
      <Button variant="contained" disabled={working} onClick={() => push("prepend")}>{t("profiles.modals.proxiesEditor.actions.prepend")}</Button>
      <Button variant="contained" disabled={working} onClick={() => push("append")}>{t("profiles.modals.proxiesEditor.actions.append")}</Button>
      {working && <Alert severity="info">…</Alert>}
    </Stack>
  );
}

export function ProxiesEditor(props: EditorProps) {
  const src = useSources(props.sources);
  // Read once per opening, not on every keystroke: a profile can be a large document.
  const own = useMemo(() => (src ? readList(src.profile, "proxies") : null), [src]);
  if (!own) return <SeqEditorLoading title={props.title} onClose={props.onClose} />;
  return <SeqEditor kind="proxies" uid={props.uid} title={props.title} own={own} onClose={props.onClose} onSaved={props.onSaved} form={(_state, add) => <ProxyLinks add={add} />} />;
}
