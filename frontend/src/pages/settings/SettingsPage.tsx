import { Box, Button, InputBase, List, ListItemButton, Typography } from "@mui/material";
import { memo, useMemo, useRef, useState } from "react";

import english from "../../locales/en/settings.json";
import { openUrl } from "../../services/shell-plugins";
import { showError } from "../../services/notice";
import { useT } from "../../services/translate";
import { AdvancedSection, APP_VERSION, BasicSection } from "./AppSections";
import { ClashSection } from "./ClashSection";
import { useDialogs, type DialogState } from "./controls";
import { currentPlatform, platformIndex, searchSettings, type SearchEntry } from "./search-index";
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

export function SettingsPage() {
  const t = useT();
  const dialogs = useDialogs();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [showing, setShowing] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  const scroll = useRef(0);
  const index = useMemo(() => platformIndex(currentPlatform(navigator.userAgent)), []);
  const results = useMemo(() => searchSettings(query, index, t, englishText), [query, index, t]);

  const openResult = async (entry: SearchEntry) => {
    setShowing(false);
    if (entry.dialog) dialogs.open(entry.dialog);
    let target = await waitForControl(entry.id);
    if (target?.getAttribute("aria-disabled") === "true" && entry.prerequisite) target = await waitForControl(entry.prerequisite);
    if (!target && entry.fallback) target = await waitForControl(entry.fallback);
    if (target) outline(target);
  };

  const leaveResults = () => {
    setShowing(false);
    requestAnimationFrame(() => body.current?.scrollTo({ top: scroll.current }));
  };

  const open = (url: string) => void openUrl(url).catch((e) => showError(e));

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 1 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("settings.page.title")}</Typography>
        <Box sx={{ border: 1, borderColor: "divider", borderRadius: 1, px: 1, height: 32, display: "flex", alignItems: "center", width: 260 }}>
          <InputBase
            value={query}
            placeholder={t("settings.page.search.placeholder")}
            slotProps={{ input: { "data-testid": "settings-search" } as object }}
            sx={{ flex: 1, fontSize: 14 }}
            onChange={(e) => {
              if (!showing) scroll.current = body.current?.scrollTop ?? 0;
              setQuery(e.target.value);
              setSelected(0);
              setShowing(e.target.value.trim() !== "");
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") setSelected((s) => Math.min(s + 1, results.length - 1));
              else if (e.key === "ArrowUp") setSelected((s) => Math.max(s - 1, 0));
              else if (e.key === "Enter" && results[selected]) void openResult(results[selected]);
              else if (e.key === "Escape") {
                if (showing) leaveResults();
                else setQuery("");
                return;
              } else return;
              e.preventDefault();
            }}
          />
        </Box>
        <Button size="small" data-testid="settings-manual" onClick={() => open(MANUAL_URL)}>{t("settings.page.actions.manual")}</Button>
        <Button size="small" data-testid="settings-repo" onClick={() => open(REPO_URL)}>{t("settings.page.actions.github")}</Button>
      </Box>
      <Box ref={body} sx={{ flex: 1, minHeight: 0, overflowY: "auto", px: 2, pb: 2 }}>
        {showing ? (
          <Box data-testid="settings-results">
            {!query.trim() || results.length > 0 ? (
              <List dense>
                {results.map((entry, i) => (
                  <ListItemButton key={entry.id} data-testid="settings-result" selected={i === selected} onClick={() => void openResult(entry)}>
                    <Box>
                      <Typography sx={{ fontSize: 14 }}>{t(entry.name)}</Typography>
                      <Typography sx={{ fontSize: 12, color: "text.secondary" }}>
                        {entry.section === entry.path ? t(entry.section) : `${t(entry.section)} / ${t(entry.path)}`}
                      </Typography>
                    </Box>
                  </ListItemButton>
                ))}
              </List>
            ) : (
              <Typography data-testid="settings-no-results" sx={{ p: 2, color: "text.secondary" }}>{t("settings.page.search.empty")}</Typography>
            )}
            <Button size="small" onClick={leaveResults}>{t("settings.page.search.back")}</Button>
          </Box>
        ) : null}
        <div style={{ display: showing ? "none" : "block" }}>
          <Sections dialogs={dialogs} />
        </div>
        <Typography data-testid="settings-footer" sx={{ textAlign: "center", fontSize: 12, color: "text.secondary", mt: 1 }}>Quenor {APP_VERSION}</Typography>
      </Box>
    </Box>
  );
}
