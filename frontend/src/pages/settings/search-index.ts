// The settings search: one entry per searchable control and the matching rule.

export type SearchEntry = {
  id: string;
  name: string;
  section: string;
  path: string;
  dialog?: string;
  aliases?: string[];
  fallback?: string;
  prerequisite?: string;
  platforms?: ("windows" | "macos" | "linux")[];
};

const SYS = "settings.sections.system.title";
const CLASH = "settings.sections.clash.title";
const BASIC = "settings.sections.basic.title";
const ADV = "settings.sections.advanced.title";
const SP = "settings.modals.sysproxy.title";
const TUN = "settings.modals.tun.title";
const PORT = "settings.modals.clashPort.title";

const entry = (name: string, section: string, path: string, extra: Partial<SearchEntry> = {}): SearchEntry => ({ id: extra.id ?? name, name, section, path, ...extra });

export const SEARCH_INDEX: SearchEntry[] = [
  entry("settings.sections.system.toggles.tunMode", SYS, SYS, { aliases: ["tun", "虚拟网卡"] }),
  entry("settings.modals.tun.fields.stack", SYS, TUN, { dialog: "tun-viewer", aliases: ["gvisor"] }),
  entry("settings.modals.tun.fields.dnsHijack", SYS, TUN, { dialog: "tun-viewer" }),
  entry("settings.modals.tun.fields.mtu", SYS, TUN, { dialog: "tun-viewer", aliases: ["mtu"] }),
  entry("settings.modals.tun.actions.reset", SYS, TUN, { id: "tun-viewer-reset", dialog: "tun-viewer" }),
  entry("settings.sections.system.toggles.systemProxy", SYS, SYS, { aliases: ["proxy", "系统代理"] }),
  entry("settings.modals.sysproxy.fields.proxyHost", SYS, SP, { dialog: "sysproxy-viewer", aliases: ["host"] }),
  entry("settings.modals.sysproxy.fields.usePacMode", SYS, SP, { dialog: "sysproxy-viewer", aliases: ["pac"], prerequisite: "sysproxy-status" }),
  entry("settings.modals.sysproxy.fields.proxyGuard", SYS, SP, { dialog: "sysproxy-viewer", aliases: ["guard", "守卫"], prerequisite: "sysproxy-status" }),
  entry("settings.modals.sysproxy.fields.guardDuration", SYS, SP, { dialog: "sysproxy-viewer", prerequisite: "sysproxy-status" }),
  entry("settings.modals.sysproxy.fields.alwaysUseDefaultBypass", SYS, SP, { dialog: "sysproxy-viewer", aliases: ["bypass"], prerequisite: "sysproxy-status", fallback: "sysproxy-status" }),
  entry("settings.sections.system.fields.autoLaunch", SYS, SYS, { aliases: ["startup", "开机自启"] }),
  entry("settings.sections.system.fields.silentStart", SYS, SYS, { aliases: ["background"] }),
  entry("settings.sections.clash.form.fields.allowLan", CLASH, CLASH, { aliases: ["lan", "局域网"] }),
  entry("settings.sections.clash.form.fields.dnsOverwrite", CLASH, CLASH, { aliases: ["dns"] }),
  entry("settings.modals.dns.fields.nameserver", CLASH, "settings.modals.dns.title", { dialog: "dns-viewer", aliases: ["dns"], fallback: "settings.sections.clash.form.fields.dnsOverwrite" }),
  entry("settings.sections.clash.form.fields.ipv6", CLASH, CLASH),
  entry("settings.sections.clash.form.fields.unifiedDelay", CLASH, CLASH, { aliases: ["delay"] }),
  entry("settings.sections.clash.form.fields.logLevel", CLASH, CLASH, { aliases: ["log", "日志"] }),
  entry("settings.sections.clash.form.fields.portConfig", CLASH, CLASH, { aliases: ["port", "端口"] }),
  entry("settings.modals.clashPort.fields.mixed", CLASH, PORT, { dialog: "clash-port-viewer", aliases: ["port"] }),
  entry("settings.modals.clashPort.actions.random", CLASH, PORT, { id: "port-random", dialog: "clash-port-viewer" }),
  entry("settings.sections.clash.form.fields.external", CLASH, CLASH, { aliases: ["controller", "secret"] }),
  entry("settings.modals.controller.fields.secret", CLASH, "settings.modals.controller.title", { dialog: "controller-viewer", aliases: ["secret"] }),
  entry("settings.modals.cors.fields.allowedOrigins", CLASH, "settings.modals.cors.title", { dialog: "external-controller-cors", aliases: ["cors"] }),
  entry("settings.sections.clash.form.fields.webUI", CLASH, CLASH, { aliases: ["dashboard", "panel"] }),
  entry("settings.modals.webUI.actions.new", CLASH, "settings.modals.webUI.title", { id: "web-ui-new", dialog: "web-ui-viewer" }),
  entry("settings.sections.clash.form.fields.clashCore", CLASH, CLASH, { aliases: ["core", "mihomo", "内核"] }),
  entry("settings.modals.clashCore.actions.upgrade", CLASH, "settings.modals.clashCore.title", { id: "core-upgrade", dialog: "clash-core-viewer" }),
  entry("settings.modals.clashCore.actions.restart", CLASH, "settings.modals.clashCore.title", { id: "core-restart", dialog: "clash-core-viewer" }),
  entry("settings.sections.clash.form.fields.updateGeoData", CLASH, CLASH, { aliases: ["geo", "geoip", "geosite"] }),
  entry("settings.sections.clash.form.fields.tunnels", CLASH, CLASH, { aliases: ["tunnel"] }),
  entry("settings.modals.networkInterface.title", CLASH, CLASH, { dialog: "network-interface-viewer", aliases: ["ip", "mac"], id: "settings.modals.networkInterface.ipAddress" }),
  entry("settings.sections.basic.fields.language", BASIC, BASIC, { aliases: ["language", "语言"] }),
  entry("settings.sections.basic.fields.themeMode", BASIC, BASIC, { aliases: ["dark", "light", "主题"] }),
  entry("settings.sections.basic.fields.trayClickEvent", BASIC, BASIC, { aliases: ["tray"], platforms: ["windows", "macos"] }),
  entry("settings.sections.basic.fields.copyEnvType", BASIC, BASIC, { aliases: ["env", "shell"] }),
  entry("settings.sections.basic.fields.startPage", BASIC, BASIC),
  entry("settings.sections.basic.fields.startupScript", BASIC, BASIC, { aliases: ["script"] }),
  entry("settings.modals.theme.title", BASIC, BASIC, { aliases: ["color", "css"] }),
  entry("settings.modals.layout.title", BASIC, BASIC, { aliases: ["layout", "navigation"] }),
  entry("settings.modals.layout.fields.hoverNavigatorDelay", BASIC, "settings.modals.layout.title", { dialog: "layout-viewer" }),
  entry("settings.modals.misc.title", BASIC, BASIC),
  entry("settings.modals.misc.fields.autoCloseConnections", BASIC, "settings.modals.misc.title", { dialog: "misc-viewer" }),
  entry("settings.modals.misc.fields.defaultLatencyTest", BASIC, "settings.modals.misc.title", { dialog: "misc-viewer", aliases: ["latency", "delay"] }),
  entry("settings.modals.hotkey.title", BASIC, BASIC, { aliases: ["hotkey", "shortcut", "快捷键"] }),
  entry("settings.modals.backup.title", ADV, ADV, { aliases: ["backup", "备份"] }),
  entry("settings.modals.backup.actions.history", ADV, "settings.modals.backup.title", { id: "backup-history", dialog: "backup-viewer" }),
  entry("settings.modals.backup.actions.configureWebdav", ADV, "settings.modals.backup.title", { id: "backup-webdav", dialog: "backup-viewer", aliases: ["webdav"] }),
  entry("settings.sections.advanced.fields.runtimeConfig", ADV, ADV),
  entry("settings.sections.advanced.fields.openConfDir", ADV, ADV, { aliases: ["folder", "directory"] }),
  entry("settings.sections.advanced.fields.openCoreDir", ADV, ADV, { aliases: ["folder"] }),
  entry("settings.sections.advanced.fields.openLogsDir", ADV, ADV, { aliases: ["folder", "log"] }),
  entry("settings.sections.advanced.fields.devTools", ADV, ADV, { aliases: ["devtools", "debug"] }),
  entry("settings.modals.lightweight.title", ADV, ADV, { aliases: ["lightweight"] }),
  entry("settings.sections.advanced.fields.exit", ADV, ADV, { aliases: ["quit"] }),
  entry("settings.sections.advanced.fields.exportDiagnostics", ADV, ADV, { aliases: ["diagnostic"] }),
  entry("settings.sections.advanced.fields.version", ADV, ADV, { aliases: ["version", "about"] }),
];

export type Platform = "windows" | "macos" | "linux";

export function currentPlatform(userAgent: string): Platform {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  return "linux";
}

export function platformIndex(platform: Platform): SearchEntry[] {
  return SEARCH_INDEX.filter((e) => !e.platforms || e.platforms.includes(platform));
}

// One entry's texts, lower-cased for matching and as shown in the results;
// made once per language rather than on every keystroke.
export type SearchText = { entry: SearchEntry; name: string; rest: string; label: string; place: string };

export function searchTexts(index: readonly SearchEntry[], text: (key: string) => string, english: (key: string) => string): SearchText[] {
  return index.map((entry) => {
    const label = text(entry.name);
    const section = text(entry.section);
    const path = text(entry.path);
    return {
      entry,
      name: `${label} ${english(entry.name)}`.toLowerCase(),
      rest: [section, english(entry.section), path, english(entry.path), ...(entry.aliases ?? [])].join(" ").toLowerCase(),
      label,
      place: entry.section === entry.path ? section : `${section} / ${path}`,
    };
  });
}

// Every word must occur in the name (shown or English), section, path or
// aliases; the score is the number of words found in the name.
export function matchSettings(query: string, texts: readonly SearchText[]): SearchText[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const scored: { found: SearchText; score: number; order: number }[] = [];
  texts.forEach((found, order) => {
    if (!words.every((w) => found.name.includes(w) || found.rest.includes(w))) return;
    scored.push({ found, score: words.filter((w) => found.name.includes(w)).length, order });
  });
  return scored.sort((a, b) => b.score - a.score || a.order - b.order).map((s) => s.found);
}
