import { Box, Button, CircularProgress, IconButton, Skeleton, Tooltip, Typography } from "@mui/material";
import { useEffect, useRef, useState, type RefObject } from "react";
import useSWR from "swr";

import { useCoreData } from "../../../providers/core-data";
import { useRuntimeSummary } from "../../../providers/queries";
import { useVisibility } from "../../../providers/visibility";
import { invoke } from "../../../services/transport";
import { useT } from "../../../services/translate";
import {
  asnText,
  flagOf,
  IP_SERVICES,
  LOOKUP_TIMEOUT_MS,
  locationFooter,
  lookupIp,
  NoLookupServices,
  proxyLogin,
  userAgent,
  withTimeout,
  type HttpAnswer,
  type IpInfo,
  type Login,
} from "../ip-info";
import { ipProxyHost } from "../logic";
import { Card, Line } from "./Card";

const AUTO_KEY = "ip-info-auto-refresh";
const COUNTDOWN_S = 300;
const TICK_S = 5;
const RETRY_MS = 30000;

function fetchThrough(proxy: string, login: Login | undefined, agent: string) {
  return (url: string) =>
    withTimeout(
      invoke<HttpAnswer>("plugin:http|fetch", {
        url,
        method: "GET",
        headers: { "User-Agent": agent },
        proxy: { url: proxy, ...(login ? { basicAuth: login } : {}) },
        timeout: LOOKUP_TIMEOUT_MS,
      }),
      LOOKUP_TIMEOUT_MS,
    );
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function storedAuto(): boolean {
  try {
    return JSON.parse(localStorage.getItem(AUTO_KEY) ?? "true") !== false;
  } catch {
    return true;
  }
}

// Counts down from five minutes once the card has been in view, while the
// document is visible; at zero it refreshes when online and the window shows.
function useAutoRefresh(target: RefObject<HTMLElement | null>, on: boolean, refresh: () => void) {
  const visible = useVisibility();
  const [seen, setSeen] = useState(false);
  const [left, setLeft] = useState(COUNTDOWN_S);
  const remaining = useRef(COUNTDOWN_S);
  const state = useRef({ visible, refresh });
  state.current = { visible, refresh };
  useEffect(() => {
    const element = target.current;
    if (!element || seen) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setSeen(true));
    observer.observe(element);
    return () => observer.disconnect();
  }, [target, seen]);
  useEffect(() => {
    if (!on || !seen) return;
    const timer = setInterval(() => {
      if (document.visibilityState !== "visible") return;
      remaining.current = Math.max(0, remaining.current - TICK_S);
      if (remaining.current === 0 && navigator.onLine && state.current.visible) {
        state.current.refresh();
        remaining.current = COUNTDOWN_S;
      }
      setLeft(remaining.current);
    }, TICK_S * 1000);
    return () => clearInterval(timer);
  }, [on, seen]);
  return left;
}

function Details({ info }: { info: IpInfo }) {
  const t = useT();
  const [shown, setShown] = useState(false);
  const flag = flagOf(info.country_code);
  return (
    <>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Typography sx={{ fontSize: 13, color: "text.secondary" }}>{t("home.components.ipInfo.ip")}:</Typography>
        <Typography data-testid="ip-address" sx={{ fontSize: 15, fontWeight: 700, fontFamily: "monospace" }}>
          {shown ? info.ip : "••••••••••"}
        </Typography>
        <Tooltip title={t(shown ? "home.components.ipInfo.hideIp" : "home.components.ipInfo.showIp")}>
          <IconButton size="small" data-testid="ip-reveal" onClick={() => setShown(!shown)} sx={{ fontSize: 14 }}>
            {shown ? "◡" : "◉"}
          </IconButton>
        </Tooltip>
      </Box>
      <Line label={t("home.components.ipInfo.country")} testId="ip-country">
        {flag && `${flag} `}
        {info.country || info.country_code || "N/A"}
      </Line>
      <Line label={t("home.components.ipInfo.region")} testId="ip-region">{info.region || "N/A"}</Line>
      <Line label={t("home.components.ipInfo.city")} testId="ip-city">{info.city || "N/A"}</Line>
      <Line label={t("home.components.ipInfo.organization")} testId="ip-organization">{info.organization || "N/A"}</Line>
      <Line label={t("home.components.ipInfo.asn")} testId="ip-asn">
        {asnText(info.asn)}
        {info.asn_organization && ` · ${info.asn_organization}`}
      </Line>
      <Line label={t("home.components.ipInfo.timezone")} testId="ip-timezone">{info.timezone || "N/A"}</Line>
      <Typography data-testid="ip-footer" sx={{ fontSize: 12, color: "text.secondary", mt: "auto", textAlign: "right" }}>
        {locationFooter(info)}
      </Typography>
    </>
  );
}

export function IpInfoCard() {
  const t = useT();
  const { clashConfig } = useCoreData();
  const runtime = useRuntimeSummary();
  const name = useSWR(["appName"], () => invoke<string>("plugin:app|name"), { revalidateOnFocus: false });
  const version = useSWR(["appVersion"], () => invoke<string>("plugin:app|version"), { revalidateOnFocus: false });
  const [auto, setAuto] = useState(storedAuto);
  const root = useRef<HTMLDivElement>(null);

  const core = clashConfig.value;
  const agentKnown = (name.data !== undefined || name.error) && (version.data !== undefined || version.error);
  const proxy = core?.mixedPort ? `http://${ipProxyHost(core)}:${core.mixedPort}` : undefined;
  const login = core ? proxyLogin(core.authentication, () => runtime.data?.authentication) : undefined;
  const agent = userAgent(name.data, version.data);
  const lookup = useSWR(
    proxy && agentKnown ? ["getIpInfo", proxy, login?.username ?? "", login?.password ?? "", agent] : null,
    () => lookupIp(IP_SERVICES, { fetch: fetchThrough(proxy!, login, agent), random: Math.random, sleep, now: Date.now }),
    {
      revalidateOnFocus: false,
      revalidateOnReconnect: false,
      revalidateIfStale: false,
      shouldRetryOnError: true,
      onErrorRetry: (_error, _key, _config, revalidate, { retryCount }) => {
        if (retryCount > 1) return;
        setTimeout(() => void revalidate({ retryCount }), RETRY_MS);
      },
    },
  );
  const refresh = () => void lookup.mutate();
  const left = useAutoRefresh(root, auto, refresh);

  const toggleAuto = () => {
    setAuto(!auto);
    localStorage.setItem(AUTO_KEY, JSON.stringify(!auto));
  };

  const failure = lookup.error
    ? lookup.error instanceof NoLookupServices
      ? t("home.components.ipInfo.noServices")
      : t("home.components.ipInfo.failed", { message: lookup.error instanceof Error ? lookup.error.message : String(lookup.error) })
    : undefined;

  return (
    <Box ref={root} sx={{ height: "100%" }}>
      <Card
        testId="card-ip"
        title={t("home.components.ipInfo.title")}
        action={
          <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
            {auto && (
              <Typography data-testid="ip-countdown" sx={{ fontSize: 11, color: "text.secondary" }}>
                {t("home.components.ipInfo.nextRefresh", { seconds: left })}
              </Typography>
            )}
            <Tooltip title={t("home.components.ipInfo.autoRefresh")}>
              <IconButton size="small" data-testid="ip-auto" aria-pressed={auto} color={auto ? "primary" : "default"} onClick={toggleAuto} sx={{ fontSize: 14 }}>
                ⟳
              </IconButton>
            </Tooltip>
            <Tooltip title={t("home.components.ipInfo.refresh")}>
              <span>
                <IconButton size="small" data-testid="ip-refresh" disabled={lookup.isValidating} onClick={refresh} sx={{ fontSize: 14 }}>
                  {lookup.isValidating ? <CircularProgress size={14} /> : "↻"}
                </IconButton>
              </span>
            </Tooltip>
          </Box>
        }
      >
        {failure && !lookup.isValidating ? (
          <Box data-testid="ip-error" sx={{ display: "flex", flexDirection: "column", gap: 1, alignItems: "flex-start" }}>
            <Typography sx={{ fontSize: 13, color: "error.main", wordBreak: "break-word" }}>{failure}</Typography>
            <Button size="small" variant="outlined" data-testid="ip-retry" onClick={refresh}>{t("home.components.ipInfo.retry")}</Button>
          </Box>
        ) : lookup.data ? (
          <Details info={lookup.data} />
        ) : (
          <Skeleton variant="rounded" height={150} data-testid="ip-loading" />
        )}
      </Card>
    </Box>
  );
}
