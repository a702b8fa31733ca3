// Serves a built dist the way the client's asset scheme does: exact lookup
// with the entry-document fallbacks and the same content-security policy.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, relative } from "node:path";

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".ico": "image/vnd.microsoft.icon",
  ".json": "application/json",
  ".ttf": "font/ttf",
};

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else out.push(path);
  }
  return out;
}

export function serveDist(dist) {
  const files = new Map();
  for (const path of walk(dist)) files.set("/" + relative(dist, path).split("\\").join("/"), readFileSync(path));
  const hashes = [...files]
    .filter(([key]) => key.endsWith(".js"))
    .map(([, body]) => `'sha256-${createHash("sha256").update(body).digest("base64")}'`)
    .sort();
  const policy =
    `default-src 'self'; script-src 'self' ${hashes.join(" ")}; worker-src 'self' blob:; ` +
    "style-src 'self' 'unsafe-inline' https:; font-src 'self' data: https:; img-src 'self' data: https:; connect-src 'self'";
  const server = createServer((req, res) => {
    let key = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/\/$/, "");
    if (key === "") key = "/index.html";
    const body =
      files.get(key) ?? files.get(key + ".html") ?? files.get(key + "/index.html") ?? files.get("/index.html");
    const served = files.has(key) ? key : "/index.html";
    const headers = { "content-type": TYPES[extname(served)] ?? "application/octet-stream" };
    if (served.endsWith(".html")) headers["content-security-policy"] = policy;
    res.writeHead(200, headers);
    res.end(body);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}
