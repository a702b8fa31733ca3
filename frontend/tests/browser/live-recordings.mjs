// Recordings for commands the live client does not register yet, answered at
// the carrier's socket; every other call reaches the live client. Each
// recording names the client command it replaces.
export function defaultRecordings(settings) {
  let current = { ...settings };
  return {
    // Replaces get_kestrin_config: the settings file the client was started with, with later patches.
    get_kestrin_config: () => current,
    // Replaces nothing: patch_kestrin_config runs on the live client; the copy above follows it.
    patch_kestrin_config: async (args, call) => {
      await call("patch_kestrin_config", args);
      current = { ...current, ...args.payload };
      return null;
    },
    // Replaces switch_proxy_node: the core selection it makes.
    switch_proxy_node: (args, call) => call("plugin:mihomo|select_node_for_group", { groupName: args.groupName, node: args.proxyName }),
    // Replaces record_selected_node: the saved selection is not read back in these tests.
    record_selected_node: () => null,
    // Replaces get_sys_proxy / get_auto_proxy of a machine without a system proxy.
    get_sys_proxy: () => ({ enable: false, server: "", bypass: "" }),
    get_auto_proxy: () => ({ enable: false, url: "" }),
    // Replace the application commands of a client on a test machine.
    restart_core: () => null,
    update_profile: () => null,
  };
}

export async function routeRecordings(page, recordings) {
  const log = [];
  await page.routeWebSocket(/\/__quenor\/ws$/, (ws) => {
    const server = ws.connectToServer();
    let nextId = 1e9;
    const waiting = new Map();
    const call = (cmd, args) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        server.send(JSON.stringify({ id, cmd, args }));
      });
    server.onMessage((text) => {
      const message = JSON.parse(text);
      const pending = typeof message.id === "number" ? waiting.get(message.id) : undefined;
      if (!pending) return ws.send(text);
      waiting.delete(message.id);
      if (message.ok) pending.resolve(message.value);
      else pending.reject(message.error);
    });
    ws.onMessage(async (text) => {
      const message = JSON.parse(text);
      const answer = recordings[message.cmd];
      if (!answer) return server.send(text);
      log.push({ cmd: message.cmd, args: message.args });
      try {
        ws.send(JSON.stringify({ id: message.id, ok: true, value: (await answer(message.args, call)) ?? null }));
      } catch (error) {
        ws.send(JSON.stringify({ id: message.id, ok: false, error }));
      }
    });
  });
  return log;
}
