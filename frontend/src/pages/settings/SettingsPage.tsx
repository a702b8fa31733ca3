import { Box, Button, InputBase, List, ListItemButton, Typography } from "@mui/material";
import { memo, useCallback, useMemo, useRef, useState } from "react";

import english from "../../locales/en/settings.json";
import { openUrl } from "../../services/shell-plugins";
import { showError } from "../../services/notice";
import { useT } from "../../services/translate";
import { AdvancedSection, APP_VERSION, BasicSection } from "./AppSections";
import { ClashSection } from "./ClashSection";
import { useDialogs, type DialogState } from "./controls";
import { currentPlatform, matchSettings, platformIndex, searchTexts, type SearchEntry, type SearchText } from "./search-index";
import { SystemSection } from "./SystemSection";

const MANUAL_URL = "https://quenor.app/docs";
const REPO_URL = "https://github.com/quenor/quenor";

function englishText(key: string): string {
  let node: unknown = english;
  for (const part of key.split(".").slice(1)) node = (node as Record<string, unknown> | undefined)?.[part];
  return typeof node === "string" ? node : "";
}

const usable = (el: Element | null): el is HTMLElement => el instanceof HTMLElement && el.offsetParent !== null;

// Waits (up to 5 s, re-checking on every change of the page) for a control.
function waitForControl(id: string): Promise<HTMLElement | null> {
  const find = () => {
    const el = document.querySelector(`[data-setting="${CSS.escape(id)}"]`);
    return usable(el) ? el : null;
  };
  return new Promise((resolve) => {
    const found = find();
    if (found) return resolve(found);
    const observer = new MutationObserver(() => {
      const el = find();
      if (el) {
        observer.disconnect();
        clearTimeout(timer);
        resolve(el);
      }
    });
    const timer = setTimeout(() => {
      observer.disconnect();
      resolve(null);
    }, 5000);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  });
}

function outline(el: HTMLElement) {
  el.scrollIntoView({ block: "center" });
  el.dataset.highlighted = "true";
  el.style.outline = "2px solid var(--mui-palette-primary-main, #007A60)";
  el.style.borderRadius = "6px";
  setTimeout(() => {
    el.style.outline = "";
    delete el.dataset.highlighted;
  }, 2500);
  const input = [...el.querySelectorAll<HTMLElement>("input, button, [tabindex]")].find((c) => !(c as HTMLInputElement).disabled);
  (input ?? el).focus?.();
}

// The sections are drawn again when a dialog opens or closes, not on every
// keystroke of the search; the results hide them from outside.
const Sections = memo(function Sections({ dialogs }: { dialogs: DialogState }) {
  return (
    <Box sx={{ display: "grid", gridTemplateColumns: { xs: "1fr", md: "1fr 1fr" }, gap: 1.5, alignItems: "start" }}>
      <Box>
        <SystemSection dialogs={dialogs} />
        <ClashSection dialogs={dialogs} />
      </Box>
      <Box>
        <BasicSection dialogs={dialogs} />
        <AdvancedSection dialogs={dialogs} />
      </Box>
    </Box>
  );
});

const ResultRow = memo(function ResultRow({ found, selected, onOpen }: { found: SearchText; selected: boolean; onOpen: (entry: SearchEntry) => void }) {
  return (
    <ListItemButton selected={selected} onClick={() => onOpen(found.entry)}>
      <Box>
        <Typography sx={{ fontSize: 14 }}>{found.label}</Typography>
        <Typography sx={{ fontSize: 12, color: "text.secondary" }}>{found.place}</Typography>
      </Box>
    </ListItemButton>
  );
});

type ResultsProps = {
  texts: readonly SearchText[];
  results: readonly SearchText[];
  selected: number;
  showing: boolean;
  onOpen: (entry: SearchEntry) => void;
  onBack: () => void;
};

// While the search is in use every entry's row stays mounted, the matches
// first and in their order, the rest hidden: a keystroke only shows, hides
// and moves rows, where mounting the rows of a one-letter query took most of
// its time.
const Results = memo(function Results({ texts, results, selected, showing, onOpen, onBack }: ResultsProps) {
  const t = useT();
  const fixed = useMemo(
    () => ({ empty: t("settings.page.search.empty"), back: <Button size="small" onClick={onBack}>{t("settings.page.search.back")}</Button> }),
    [t, onBack],
  );
  const matched = new Set(results);
  const ordered = [...results, ...texts.filter((found) => !matched.has(found))];
  return (
    <Box data-testid={showing ? "settings-results" : undefined} hidden={!showing}>
      <List dense hidden={results.length === 0}>
        {ordered.map((found, i) => {
          const shown = i < results.length;
          return (
            <div key={found.entry.id} hidden={!shown} data-testid={shown ? "settings-result" : undefined}>
              <ResultRow found={found} selected={i === selected} onOpen={onOpen} />
            </div>
          );
        })}
      </List>
      {results.length === 0 && (
        <Typography data-testid="settings-no-results" sx={{ p: 2, color: "text.secondary" }}>{fixed.empty}</Typography>
      )}
      {fixed.back}
    </Box>
  );
});

export function SettingsPage() {
  const t = useT();
  const dialogs = useDialogs();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [showing, setShowing] = useState(false);
  // The rows are made when the search box gets the focus, before the first keystroke.
  const [searching, setSearching] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  const scroll = useRef(0);
  const index = useMemo(() => platformIndex(currentPlatform(navigator.userAgent)), []);
  const texts = useMemo(() => searchTexts(index, t, englishText), [index, t]);
  const results = useMemo(() => matchSettings(query, texts), [query, texts]);

  const openResult = async (entry: SearchEntry) => {
    setShowing(false);
    if (entry.dialog) dialogs.open(entry.dialog);
    let target = await waitForControl(entry.id);
    if (target?.getAttribute("aria-disabled") === "true" && entry.prerequisite) target = await waitForControl(entry.prerequisite);
    if (!target && entry.fallback) target = await waitForControl(entry.fallback);
    if (target) outline(target);
  };
  const opener = useRef(openResult);
  opener.current = openResult;
  const onOpen = useCallback((entry: SearchEntry) => void opener.current(entry), []);

  const leaveResults = useCallback(() => {
    setShowing(false);
    requestAnimationFrame(() => body.current?.scrollTo({ top: scroll.current }));
  }, []);

  // What does not change with the query is made once, not on every keystroke.
  const fixed = useMemo(() => {
    const open = (url: string) => void openUrl(url).catch((e) => showError(e));
    return {
      placeholder: t("settings.page.search.placeholder"),
      title: <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("settings.page.title")}</Typography>,
      links: (
        <>
          <Button size="small" data-testid="settings-manual" onClick={() => open(MANUAL_URL)}>{t("settings.page.actions.manual")}</Button>
          <Button size="small" data-testid="settings-repo" onClick={() => open(REPO_URL)}>{t("settings.page.actions.github")}</Button>
        </>
      ),
      footer: <Typography data-testid="settings-footer" sx={{ textAlign: "center", fontSize: 12, color: "text.secondary", mt: 1 }}>Quenor {APP_VERSION}</Typography>,
    };
  }, [t]);

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 1 }}>
        {fixed.title}
        <Box sx={{ border: 1, borderColor: "divider", borderRadius: 1, px: 1, height: 32, display: "flex", alignItems: "center", width: 260 }}>
          <InputBase
            value={query}
            placeholder={fixed.placeholder}
            slotProps={{ input: { "data-testid": "settings-search" } as object }}
            sx={{ flex: 1, fontSize: 14 }}
            onFocus={() => setSearching(true)}
            onBlur={() => setSearching(false)}
            onChange={(e) => {
              if (!showing) scroll.current = body.current?.scrollTop ?? 0;
              setQuery(e.target.value);
              setSelected(0);
              setShowing(e.target.value.trim() !== "");
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") setSelected((s) => Math.min(s + 1, results.length - 1));
              else if (e.key === "ArrowUp") setSelected((s) => Math.max(s - 1, 0));
              else if (e.key === "Enter" && results[selected]) void openResult(results[selected].entry);
              else if (e.key === "Escape") {
                if (showing) leaveResults();
                else setQuery("");
                return;
              } else return;
              e.preventDefault();
            }}
          />
        </Box>
        {fixed.links}
      </Box>
      <Box ref={body} sx={{ flex: 1, minHeight: 0, overflowY: "auto", px: 2, pb: 2 }}>
        {(searching || showing) && <Results texts={texts} results={results} selected={selected} showing={showing} onOpen={onOpen} onBack={leaveResults} />}
        <div style={{ display: showing ? "none" : "block" }}>
          <Sections dialogs={dialogs} />
        </div>
        {fixed.footer}
      </Box>
    </Box>
  );
}
