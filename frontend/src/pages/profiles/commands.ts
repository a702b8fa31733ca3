// The profile page's calls that the generated bindings do not carry yet,
// invoked by name with the generated record types.
import type { PrfOption } from "../../bindings/commands";
import { invoke } from "../../services/transport";

export const updateProfile = (index: string, option?: PrfOption | null) =>
  invoke<null>("update_profile", { index, option: option ?? null });
export const getNextUpdateTime = (uid: string) => invoke<number | null>("get_next_update_time", { uid });
export const closeAllConnections = () => invoke<null>("plugin:mihomo|close_all_connections");
export const readTextFile = (path: string) => invoke<string>("plugin:fs|read_text_file", { path });
export const openInBrowser = (url: string) => invoke<null>("plugin:opener|open_url", { url });
