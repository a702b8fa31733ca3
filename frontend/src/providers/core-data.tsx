import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import useSWR from "swr";

import type { IKestrin, ProxyViewV1, RunningMode } from "../bindings/commands";
import type { BaseConfig, RuleProvider, RuleProviders } from "../bindings/mihomo";
import { CORE_QUERY, refreshKey } from "../services/cache";
import { proxyViewReader } from "../services/cmds";
import { invoke } from "../services/transport";
import { NO_RULES, readRuleCounts, RULES_KEY, type RuleCounts } from "./rules-read";
import { useAppStore } from "./app-store";
import { CURRENT_NODE_KEY } from "./current-node-view";
import { useDocumentVisible } from "./document-visible";
import { useKestrin } from "./settings";

type SystemProxy = { enable: boolean; server: string; bypass: string };

type CoreData = {
  proxyView: { value: ProxyViewV1 | undefined; pending: boolean; error: unknown; registerConsumer: () => () => void };
  ruleCounts: RuleCounts;
  ruleProviders: Record<string, RuleProvider>;
  clashConfig: { value: BaseConfig | undefined; pending: boolean };
  systemProxy: SystemProxy | undefined;
  runningMode: { value: RunningMode | undefined; pending: boolean };
  systemProxyAddress: string;
  pending: boolean;
  refreshProxyView: () => Promise<unknown>;
  refreshRuleProviders: () => Promise<unknown>;
  refreshClashConfig: () => Promise<unknown>;
  refreshSystemProxy: () => Promise<unknown>;
  refreshAll: () => Promise<unknown>;
};

const CoreDataContext = createContext<CoreData | null>(null);
const plugin = <T,>(command: string) => () => invoke<T>(`plugin:mihomo|${command}`);
export const readClashConfig = plugin<BaseConfig>("get_base_config");

const port = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 65535 ? value : undefined;

export function systemProxyAddress(
  settings: IKestrin | null | undefined,
  core: { mixedPort?: unknown } | undefined,
  runtime: Record<string, unknown> | undefined,
  info: { mixed_port?: unknown } | undefined,
  sysproxy: SystemProxy | undefined,
): string {
  if (!settings) return "-";
  const mixed = port(core?.mixedPort) ?? port(runtime?.["mixed-port"]) ?? port(settings.kestrin_mixed_port) ?? port(info?.mixed_port) ?? 7897;
  const own = `${settings.proxy_host || "127.0.0.1"}:${mixed}`;
  if (settings.proxy_auto_config) return own;
  const server = sysproxy?.server;
  if (server && server !== "-" && !server.startsWith(":")) return server;
  return own;
}

export function CoreDataProvider({ children }: { children: ReactNode }) {
  const [consumers, setConsumers] = useState(0);
  const visible = useDocumentVisible();

  // One reader for the provider's life: it holds the view the pages show.
  const [readProxyView] = useState(() => proxyViewReader());

  // The whole view is read only while a page or dialog showing it is mounted.
  const view = useSWR(consumers > 0 ? ["getProxyView"] : null, readProxyView, {
    ...CORE_QUERY,
    refreshInterval: consumers > 0 && visible ? 15000 : 0,
  });
  const clash = useSWR(["getClashConfig"], readClashConfig, CORE_QUERY);
  const ruleCounts = useSWR(RULES_KEY, readRuleCounts, CORE_QUERY);
  const ruleProviders = useSWR(["getRuleProviders"], plugin<RuleProviders>("get_rule_providers"), {
    ...CORE_QUERY,
    revalidateOnMount: false,
  });
  const sysproxy = useSWR(["getSystemProxy"], () => invoke<SystemProxy>("get_sys_proxy"), {
    dedupingInterval: 5000,
    errorRetryCount: 2,
    revalidateOnFocus: false,
    revalidateOnReconnect: false,
  });
  const { settings } = useKestrin();
  const { state } = useAppStore();
  const mode = state.runState?.mode;

  // A core that just started may answer its configuration without a mode yet.
  const refreshedAfterStart = useRef(false);
  const { mutate: mutateClash } = clash;
  useEffect(() => {
    if (mode === "NotRunning") {
      refreshedAfterStart.current = false;
      return;
    }
    if (mode === undefined || refreshedAfterStart.current) return;
    const coreMode = String((clash.data as { mode?: unknown } | undefined)?.mode ?? "").toLowerCase();
    if (!["rule", "global", "direct"].includes(coreMode)) {
      refreshedAfterStart.current = true;
      void mutateClash();
    }
  }, [mode, clash.data, mutateClash]);

  const registerConsumer = useCallback(() => {
    setConsumers((n) => n + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      setConsumers((n) => n - 1);
    };
  }, []);

  const value = useMemo<CoreData>(() => {
    const refreshProxyView = () => Promise.all([view.mutate(), refreshKey(CURRENT_NODE_KEY)]);
    // The rules' name reaches the counts and, while the rules page shows it, the list.
    const refreshAll = () => Promise.all([refreshProxyView(), refreshKey(RULES_KEY[0]), ruleProviders.mutate(), clash.mutate(), sysproxy.mutate()]);
    return {
      proxyView: { value: view.data, pending: view.isLoading, error: view.error, registerConsumer },
      ruleCounts: ruleCounts.data ?? NO_RULES,
      ruleProviders: ruleProviders.data?.providers ?? {},
      clashConfig: { value: clash.data, pending: clash.isLoading },
      systemProxy: sysproxy.data,
      runningMode: { value: mode, pending: mode === undefined },
      systemProxyAddress: systemProxyAddress(settings, clash.data, undefined, undefined, sysproxy.data),
      pending: view.isLoading || clash.isLoading,
      refreshProxyView,
      refreshRuleProviders: () => ruleProviders.mutate(),
      refreshClashConfig: () => clash.mutate(),
      refreshSystemProxy: () => sysproxy.mutate(),
      refreshAll,
    };
  }, [view, ruleCounts, ruleProviders, clash, sysproxy, mode, settings, registerConsumer]);

  return <CoreDataContext.Provider value={value}>{children}</CoreDataContext.Provider>;
}

export function useCoreData(): CoreData {
  const data = useContext(CoreDataContext);
  if (!data) throw new Error("useCoreData must be used within CoreDataProvider");
  return data;
}
