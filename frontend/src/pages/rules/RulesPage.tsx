import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Box,
  Button,
  CircularProgress,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  Fab,
  IconButton,
  List,
  ListItem,
  Typography,
} from "@mui/material";

import type { Rule, RuleProvider } from "../../bindings/mihomo";
import { fromNow } from "../../components/shared/relative-time";
import { SearchBox } from "../../components/shared/SearchBox";
import { useProviderUpdates } from "../../components/shared/providers";
import { VirtualList, type VirtualListHandle } from "../../components/shared/VirtualList";
import { useCoreData } from "../../providers/core-data";
import { useRules } from "../../providers/rules-read";
import { useVisibility } from "../../providers/visibility";
import { updateRuleProvider } from "../../services/cmds";
import { buildMatcher, type SearchOptions } from "../../services/search";
import { useT } from "../../services/translate";
import { policyColor } from "../proxies/view";

// Kept for the life of the document, so the page shows its last search.
let lastSearch: { text: string; options: SearchOptions } = {
  text: "",
  options: { matchCase: false, matchWholeWord: false, useRegularExpression: false },
};

const variantText = (value: unknown): string =>
  typeof value === "string" ? value : value && typeof value === "object" ? String(Object.values(value)[0] ?? "") : "";

export function colorOf(policy: string): string {
  const c = policyColor(policy);
  return c === "text" ? "text.primary" : `${c}.main`;
}

function RuleRow({ rule, index }: { rule: Rule; index: number }) {
  return (
    <Box data-testid="rule-row" sx={{ display: "flex", alignItems: "center", gap: 1.5, px: 2, height: 40, borderBottom: 1, borderColor: "divider", fontSize: 13 }}>
      <Typography data-testid="rule-number" sx={{ width: 48, color: "text.secondary", fontSize: 13 }}>{index + 1}</Typography>
      <Typography data-testid="rule-payload" noWrap sx={{ flex: 1, minWidth: 0, fontSize: 13 }}>{rule.payload || "-"}</Typography>
      <Typography sx={{ width: 130, color: "text.secondary", fontSize: 12 }} noWrap>{variantText(rule.type)}</Typography>
      <Typography data-testid="rule-policy" data-color={policyColor(rule.proxy)} noWrap sx={{ width: 130, textAlign: "right", color: colorOf(rule.proxy), fontSize: 13 }}>
        {rule.proxy}
      </Typography>
    </Box>
  );
}

function RuleProvidersDialog({ providers, onClose, onUpdated }: { providers: RuleProvider[]; onClose: () => void; onUpdated: () => Promise<unknown> }) {
  const t = useT();
  const { busy, run, runAll } = useProviderUpdates("rule", updateRuleProvider, onUpdated);
  return (
    <Dialog open onClose={onClose} fullWidth maxWidth="sm">
      <DialogTitle sx={{ display: "flex", alignItems: "center" }}>
        <Box sx={{ flex: 1 }}>{t("rules.providers.title")}</Box>
        <Button size="small" variant="contained" data-testid="rule-providers-update-all" onClick={() => runAll(providers.map((p) => p.name))}>
          {t("rules.providers.updateAll")}
        </Button>
      </DialogTitle>
      <DialogContent>
        <List dense>
          {providers.map((p) => (
            <ListItem key={p.name} data-testid="rule-provider" divider secondaryAction={
              <Button size="small" disabled={busy.has(p.name)} startIcon={busy.has(p.name) ? <CircularProgress size={12} color="inherit" data-testid="provider-updating" /> : undefined} onClick={() => void run(p.name)}>{t("rules.providers.update")}</Button>
            }>
              <Box>
                <Typography sx={{ fontWeight: 600 }}>{p.name}</Typography>
                <Typography variant="caption" color="text.secondary">
                  {t("rules.providers.ruleCount", { count: p.ruleCount })} · {t("rules.providers.updateAt")} {fromNow(p.updatedAt)} · {variantText(p.vehicleType)} · {variantText(p.behavior)}
                </Typography>
              </Box>
            </ListItem>
          ))}
        </List>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose}>{t("shared.actions.close")}</Button>
      </DialogActions>
    </Dialog>
  );
}

export function RulesPage() {
  const t = useT();
  const { ruleProviders, refreshRuleProviders } = useCoreData();
  const { rules, refreshRules } = useRules();
  const [search, setSearch] = useState(lastSearch);
  const [dialog, setDialog] = useState(false);
  const [scrolled, setScrolled] = useState(false);
  const list = useRef<VirtualListHandle>(null);
  const visible = useVisibility();

  useEffect(() => {
    if (!visible) return;
    void refreshRules();
    void refreshRuleProviders();
  }, [visible]); // eslint-disable-line react-hooks/exhaustive-deps

  const matcher = useMemo(() => buildMatcher(search.text, search.options), [search]);
  const shown = useMemo(() => {
    const out: { rule: Rule; index: number }[] = [];
    rules.forEach((rule, index) => {
      if (matcher.matches(rule.payload)) out.push({ rule, index });
    });
    return out;
  }, [rules, matcher]);
  const providers = useMemo(() => Object.values(ruleProviders).sort((a, b) => a.name.localeCompare(b.name)), [ruleProviders]);
  const heightOf = useCallback(() => 40, []);
  const refreshBoth = useCallback(() => Promise.all([refreshRules(), refreshRuleProviders()]), [refreshRules, refreshRuleProviders]);

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1, gap: 1 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>
          {t("rules.page.title")}
        </Typography>
        {providers.length > 0 && (
          <Button size="small" variant="outlined" data-testid="rule-providers-button" onClick={() => setDialog(true)}>
            {t("rules.providers.button")}
          </Button>
        )}
      </Box>
      <Box sx={{ px: 2, pb: 1, display: "flex" }}>
        <SearchBox
          testId="rules-search"
          value={search.text}
          options={search.options}
          invalid={!matcher.isValid}
          placeholder={t("rules.page.searchPlaceholder")}
          onChange={(text, options) => {
            lastSearch = { text, options };
            setSearch(lastSearch);
          }}
        />
      </Box>
      {shown.length === 0 ? (
        <Typography sx={{ p: 4, textAlign: "center" }} color="text.secondary">{t("rules.page.empty")}</Typography>
      ) : (
        <VirtualList
          ref={list}
          testId="rules-list"
          count={shown.length}
          heightOf={heightOf}
          overscan={8}
          onScroll={(y) => setScrolled(y > 100)}
          render={(i) => <RuleRow rule={shown[i].rule} index={shown[i].index} />}
        />
      )}
      {scrolled && (
        <Fab size="small" color="primary" aria-label={t("rules.page.backToTop")} sx={{ position: "absolute", right: 24, bottom: 24 }} onClick={() => list.current?.scrollToIndex(0)}>
          <IconButton component="span" size="small" sx={{ color: "inherit" }}>↑</IconButton>
        </Fab>
      )}
      {dialog && <RuleProvidersDialog providers={providers} onClose={() => setDialog(false)} onUpdated={refreshBoth} />}
    </Box>
  );
}
