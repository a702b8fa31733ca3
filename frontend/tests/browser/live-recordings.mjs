// Recordings for commands the live client does not register yet, answered at
// the carrier's socket; every other call reaches the live client. Each
// recording names the client command it replaces and may send messages on the
// page's channels. Every call the page makes is logged.
import { recordWindowCalls, underWine } from "./wine-client.mjs";

export function defaultRecordings() {
  return {
  };
}

// `holds` maps a command to a promise: the live client's answer to it reaches
// the page only once that settles. Under Wine the calls are only logged.
export async function routeRecordings(page, recordings, holds = {}) {
  if (underWine) return recordWindowCalls(page, recordings, holds);
  const log = [];
  const held = new Map();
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
    server.onMessage(async (text) => {
      const message = JSON.parse(text);
      const pending = typeof message.id === "number" ? waiting.get(message.id) : undefined;
      if (held.has(message.id)) await held.get(message.id);
      if (!pending) return ws.send(text);
      waiting.delete(message.id);
      if (message.ok) pending.resolve(message.value);
      else pending.reject(message.error);
    });
    const send = (channel, message) => ws.send(JSON.stringify({ channel: Number(String(channel).split(":")[1]), message }));
    ws.onMessage(async (text) => {
      const message = JSON.parse(text);
      if (message.cmd) log.push({ cmd: message.cmd, args: message.args });
      if (holds[message.cmd]) held.set(message.id, holds[message.cmd]);
      const answer = recordings[message.cmd];
      if (!answer) return server.send(text);
      try {
        ws.send(JSON.stringify({ id: message.id, ok: true, value: (await answer(message.args, call, send)) ?? null }));
      } catch (error) {
        ws.send(JSON.stringify({ id: message.id, ok: false, error }));
      }
    });
  });
  return log;
}
