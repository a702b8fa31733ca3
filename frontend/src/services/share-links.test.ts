import { describe, expect, it } from "vitest";

import { decodeBase64, decodeBase64InSteps, parseShareLink } from "./share-links";

const b64 = (text: string) => Buffer.from(text, "utf8").toString("base64");
const b64url = (text: string) => b64(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

const UUID = "b831381d-6324-4d53-ad4f-8cda48b30811";

const vmessJson = (fields: Record<string, unknown>) => `vmess://${b64(JSON.stringify(fields))}`;

describe("share links to proxy records", () => {
  it.each<[string, string, Record<string, unknown>]>([
    [
      "ss with a Base64 user part",
      `ss://${b64url("aes-256-gcm:p@ss:word")}@198.51.100.7:8388#Tokyo%20%F0%9F%87%AF%F0%9F%87%B5`,
      { type: "ss", name: "Tokyo 🇯🇵", server: "198.51.100.7", port: 8388, cipher: "aes-256-gcm", password: "p@ss:word" },
    ],
    [
      "ss with a plain user part and an unknown cipher",
      "ss://rot13:secret@[2001:db8::1]:443",
      { type: "ss", name: "SS 2001:db8::1:443", server: "2001:db8::1", port: 443, cipher: "auto", password: "secret" },
    ],
    [
      "ss written entirely in Base64 (legacy form), capital scheme",
      `SS://${b64("chacha20-poly1305:pw@example.com:9000")}#legacy`,
      { type: "ss", name: "legacy", server: "example.com", port: 9000, cipher: "chacha20-ietf-poly1305", password: "pw" },
    ],
    [
      "ss with the obfs-local plugin",
      `ss://${b64url("aes-128-gcm:pw")}@1.2.3.4:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example.com#obfs`,
      {
        type: "ss", name: "obfs", server: "1.2.3.4", port: 8388, cipher: "aes-128-gcm", password: "pw",
        plugin: "obfs", "plugin-opts": { mode: "http", host: "cdn.example.com" },
      },
    ],
    [
      "ss with v2ray-plugin, uot and tfo",
      `ss://${b64url("aes-128-gcm:pw")}@1.2.3.4:8388?plugin=v2ray-plugin%3Btls%3Bhost%3Dws.example.com%3Bpath%3D%2Fray&uot=1&tfo#v2`,
      {
        type: "ss", name: "v2", server: "1.2.3.4", port: 8388, cipher: "aes-128-gcm", password: "pw",
        plugin: "v2ray-plugin", "plugin-opts": { mode: "websocket", host: "ws.example.com", path: "/ray", tls: true },
        "udp-over-tcp": true, tfo: true,
      },
    ],
    [
      "ss with a Base64 JSON v2ray-plugin key",
      `ss://${b64url("none:pw")}@h.example:80?v2ray-plugin=${b64url('{"mode":"websocket","path":"/x"}')}`,
      {
        type: "ss", name: "SS h.example:80", server: "h.example", port: 80, cipher: "none", password: "pw",
        plugin: "v2ray-plugin", "plugin-opts": { mode: "websocket", path: "/x" },
      },
    ],
    [
      "ssr with remarks and parameters",
      `ssr://${b64url(`ssr.example.com:8443:auth_aes128_md5:aes-256-cfb:tls1.2_ticket_auth:${b64url("secret")}/?remarks=${b64url("HK 01")}&protoparam=${b64url("12:abc")}&obfsparam=${b64url("cdn.example.com")}`)}`,
      {
        type: "ssr", name: "HK 01", server: "ssr.example.com", port: 8443, protocol: "auth_aes128_md5", cipher: "aes-256-cfb",
        obfs: "tls1.2_ticket_auth", password: "secret", "protocol-param": "12:abc", "obfs-param": "cdn.example.com",
      },
    ],
    [
      "ssr without remarks is named after its server",
      `ssr://${b64url(`10.0.0.1:443:origin:rc4-md5:plain:${b64url("pw")}`)}`,
      { type: "ssr", name: "10.0.0.1", server: "10.0.0.1", port: 443, protocol: "origin", cipher: "rc4-md5", obfs: "plain", password: "pw" },
    ],
    [
      "vmess JSON with ws and tls",
      vmessJson({ v: "2", ps: " JP ws ", add: "vm.example.com", port: "443", id: UUID, aid: "0", scy: "auto", net: "ws", host: "cdn.example.com", path: "/ws", tls: "tls" }),
      {
        type: "vmess", name: "JP ws", server: "vm.example.com", port: 443, cipher: "auto", uuid: UUID, alterId: 0, tls: true,
        network: "ws", "ws-opts": { path: "/ws", headers: { Host: "cdn.example.com" } }, servername: "cdn.example.com",
      },
    ],
    [
      "vmess JSON with grpc but neither host nor path has no network",
      vmessJson({ ps: "g", add: "1.1.1.1", port: 8443, id: UUID, net: "grpc", aid: 2, verify_cert: true }),
      { type: "vmess", name: "g", server: "1.1.1.1", port: 8443, cipher: "auto", uuid: UUID, alterId: 2, tls: false, "skip-cert-verify": false },
    ],
    [
      "vmess JSON with httpupgrade gets the upgrade marks",
      vmessJson({ ps: "u", add: "u.example", port: 80, id: UUID, net: "httpupgrade", path: "/up", scy: "chacha20-poly1305" }),
      {
        type: "vmess", name: "u", server: "u.example", port: 80, cipher: "chacha20-ietf-poly1305", uuid: UUID, alterId: 0, tls: false,
        network: "ws", "ws-opts": { path: "/up", "v2ray-http-upgrade": true, "v2ray-http-upgrade-fast-open": true },
      },
    ],
    [
      "vmess JSON with http headers",
      vmessJson({ add: "h.example", port: 80, id: UUID, net: "tcp", type: "http", host: "a.example", path: ["/a", " ", "/b"] }),
      {
        type: "vmess", name: "VMess h.example:80", server: "h.example", port: 80, cipher: "auto", uuid: UUID, alterId: 0, tls: false,
        network: "http", "http-opts": { path: ["/a", "/b"], headers: { Host: ["a.example"] } },
      },
    ],
    [
      "vmess line form with wss",
      `vmess://${b64(`Line = vmess, line.example.com, 443, chacha20-poly1305, "${UUID}", obfs=wss, obfs-path="/chat", obfs-header="Host: cdn.line.example[Rr][Nn]X: y", udp-relay=true, fast-open=false, tls-verification=false`)}`,
      {
        type: "vmess", name: "Line", server: "line.example.com", port: 443, cipher: "chacha20-ietf-poly1305", uuid: UUID,
        network: "ws", "ws-opts": { path: "/chat", headers: { Host: "cdn.line.example" } }, tls: true,
        udp: true, tfo: false, "skip-cert-verify": true,
      },
    ],
    [
      "vmess query form",
      `vmess://${b64(`auto:${UUID}@q.example.com:8080`)}?remarks=Query%20node&obfs=websocket&path=/q&obfsParam=q.cdn&tls=1`,
      {
        type: "vmess", name: "Query node", server: "q.example.com", port: 8080, cipher: "auto", uuid: UUID, alterId: 0, tls: true,
        network: "ws", "ws-opts": { path: "/q", headers: { Host: "q.cdn" } }, servername: "q.cdn",
      },
    ],
    [
      "vless with reality",
      `vless://${UUID}@203.0.113.9:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.example.com&fp=chrome&pbk=PUBKEY_abc&sid=6ba85179&type=tcp#Reality%20SG`,
      {
        type: "vless", name: "Reality SG", server: "203.0.113.9", port: 443, uuid: UUID, encryption: "", tls: true,
        servername: "www.example.com", flow: "xtls-rprx-vision", "client-fingerprint": "chrome",
        "reality-opts": { "public-key": "PUBKEY_abc", "short-id": "6ba85179" }, network: "tcp",
      },
    ],
    [
      "vless ws takes the server name from the Host header and gets no upgrade marks",
      `vless://${UUID}@v.example.com:443?security=tls&type=ws&host=cdn.v.example&path=%2Fws%3Fed%3D2048&allowInsecure=1`,
      {
        type: "vless", name: "VLESS v.example.com:443", server: "v.example.com", port: 443, uuid: UUID, tls: true,
        "skip-cert-verify": true, network: "ws", "ws-opts": { headers: { Host: "cdn.v.example" }, path: "/ws?ed=2048" },
        servername: "cdn.v.example",
      },
    ],
    [
      "vless grpc",
      `vless://${UUID}@g.example:8443?security=tls&type=grpc&serviceName=x&path=svc&alpn=h2,http/1.1#grpc`,
      {
        type: "vless", name: "grpc", server: "g.example", port: 8443, uuid: UUID, tls: true, alpn: ["h2", "http/1.1"],
        network: "grpc", "grpc-opts": { "grpc-service-name": "svc" },
      },
    ],
    [
      "vless xhttp",
      `vless://${UUID}@x.example:443?security=none&type=xhttp&host=x.cdn&path=%2Fsplit&mode=packet-up`,
      {
        type: "vless", name: "VLESS x.example:443", server: "x.example", port: 443, uuid: UUID, tls: false,
        network: "xhttp", "xhttp-opts": { host: "x.cdn", path: "/split", mode: "packet-up" },
      },
    ],
    [
      "vless in the Base64 form",
      `vless://${b64(`auto:${UUID}@b.example:443`)}?remarks=B64&tls=1&type=sw&path=/s`,
      {
        type: "vless", name: "B64", server: "b.example", port: 443, uuid: UUID, tls: true, network: "ws", "ws-opts": { path: "/s" },
      },
    ],
    [
      "trojan with ws and Shadowsocks encryption",
      "trojan://pa%24%24@t.example.com:443?type=ws&host=cdn.t.example&path=%2Ftj&sni=t.example.com&fp=firefox&encryption=ss%3Baes-128-gcm%3Bsspw&skip_cert_verify=true#Trojan%20WS",
      {
        type: "trojan", name: "Trojan WS", server: "t.example.com", port: 443, password: "pa$$", network: "ws",
        sni: "t.example.com", "skip-cert-verify": true, fingerprint: "firefox",
        "ss-opts": { enabled: true, method: "aes-128-gcm", password: "sspw" },
        "ws-opts": { headers: { Host: "cdn.t.example" }, path: "/tj" },
      },
    ],
    [
      "trojan grpc without a port",
      "trojan://pw@t2.example?type=grpc&path=svc&alpn=h2",
      {
        type: "trojan", name: "Trojan t2.example:443", server: "t2.example", port: 443, password: "pw", network: "grpc",
        alpn: ["h2"], "grpc-opts": { "grpc-service-name": "svc" },
      },
    ],
    [
      "anytls",
      "anytls://user:secret@a.example:8443/?sni=a.example&alpn=h2,%20,http/1.1&insecure=1&fp=chrome&idle_session_timeout=30s&min-idle-session=2#Any",
      {
        type: "anytls", name: "Any", server: "a.example", port: 8443, udp: true, password: "secret", sni: "a.example",
        alpn: ["h2", "http/1.1"], "client-fingerprint": "chrome", "skip-cert-verify": true, "idle-session-timeout": 30,
        "min-idle-session": 2,
      },
    ],
    [
      "hysteria",
      "hysteria://hy.example.com:36712?protocol=faketcp&auth=tok&peer=peer.example&sni=sni.example&insecure=0&upmbps=50&downmbps=200&alpn=h3&obfs=first&obfsParam=last&recv_window_conn=1000&fast-open#Hy1",
      {
        type: "hysteria", name: "Hy1", server: "hy.example.com", port: 36712, protocol: "faketcp", "auth-str": "tok",
        sni: "sni.example", "skip-cert-verify": false, up: "50", down: "200", alpn: ["h3"], obfs: "last",
        "recv-window-conn": 1000, "fast-open": true,
      },
    ],
    [
      "hy short scheme defaults the protocol",
      "hy://h.example?peer=p.example",
      { type: "hysteria", name: "Hysteria h.example:443", server: "h.example", port: 443, sni: "p.example", protocol: "udp" },
    ],
    [
      "hysteria2",
      "hysteria2://letmein@h2.example.com:443/?sni=h2.example.com&obfs=salamander&obfs-password=gawr&insecure=1&mport=20000-30000&pinSHA256=AB%3ACD&fastopen=1#HY2",
      {
        type: "hysteria2", name: "HY2", server: "h2.example.com", port: 443, password: "letmein", sni: "h2.example.com",
        obfs: "salamander", "obfs-password": "gawr", "skip-cert-verify": true, ports: "20000-30000", fingerprint: "AB:CD", tfo: true,
      },
    ],
    [
      "hy2 with obfs none",
      "hy2://pw@[2001:db8::2]:8443?obfs=none&peer=p.example",
      { type: "hysteria2", name: "Hysteria2 2001:db8::2:8443", server: "2001:db8::2", port: 8443, password: "pw", sni: "p.example" },
    ],
    [
      "tuic",
      `tuic://${UUID}:pa%3Ass@tu.example.com:443?congestion_control=bbr&congestion-controller=bbr&udp-relay-mode=native&alpn=h3&allow_insecure=1&heartbeat-interval=10000&reduce-rtt=1&sni=tu.example.com#TUIC`,
      {
        type: "tuic", name: "TUIC", server: "tu.example.com", port: 443, uuid: UUID, password: "pa:ss", "congestion-controller": "bbr",
        "udp-relay-mode": "native", alpn: ["h3"], "skip-cert-verify": true, "heartbeat-interval": 10000, "reduce-rtt": true,
        sni: "tu.example.com",
      },
    ],
    [
      "wireguard with three reserved bytes",
      "wireguard://cHJpdmF0ZQ%3D%3D@wg.example.com:51820?publickey=cHVibGlj&address=172.16.0.2/32,%5B2606:4700::2%5D/128&reserved=1,2,3&mtu=1280&allowed_ips=0.0.0.0/0,::/0&udp=1#WG",
      {
        type: "wireguard", name: "WG", server: "wg.example.com", port: 51820, udp: true, "private-key": "cHJpdmF0ZQ==",
        "public-key": "cHVibGlj", ip: "172.16.0.2", ipv6: "2606:4700::2", reserved: [1, 2, 3], mtu: 1280,
        "allowed-ips": ["0.0.0.0/0", "::/0"],
      },
    ],
    [
      "wg with two reserved values leaves them out",
      "wg://key@w.example:2408?ip=10.0.0.2&reserved=1,2&dns=1.1.1.1,8.8.8.8&remote-dns-resolve",
      {
        type: "wireguard", name: "WireGuard w.example:2408", server: "w.example", port: 2408, udp: true, "private-key": "key",
        ip: "10.0.0.2", dns: ["1.1.1.1", "8.8.8.8"], "remote-dns-resolve": true,
      },
    ],
    [
      "http with credentials",
      "http://user:p%40ss@proxy.example.com:3128?ip-version=ipv6-prefer&skip-cert-verify=false",
      {
        type: "http", name: "HTTP proxy.example.com:3128", server: "proxy.example.com", port: 3128, username: "user",
        password: "p@ss", "ip-version": "ipv6-prefer", "skip-cert-verify": false,
      },
    ],
    [
      "https with tls and an unknown ip version",
      "https://proxy.example.com?tls&fingerprint=ab&ip_version=v9#Office",
      { type: "http", name: "Office", server: "proxy.example.com", port: 443, tls: true, fingerprint: "ab", "ip-version": "dual" },
    ],
    [
      "socks5 without a port gets 443",
      "socks5://s.example.com?udp=true",
      { type: "socks5", name: "SOCKS5 s.example.com:443", server: "s.example.com", port: 443, udp: true },
    ],
    [
      "socks with a user only",
      "socks://alice@127.0.0.1:1080#local",
      { type: "socks5", name: "local", server: "127.0.0.1", port: 1080, username: "alice" },
    ],
  ])("%s", (_label, link, record) => {
    expect(parseShareLink(`  ${link} `)).toEqual(record);
  });

  it.each<[string, string]>([
    ["foo://bar", "Unknown uri type: foo"],
    ["just text", "Unknown uri type: just text"],
    ["ss://", "Invalid ss uri"],
    [`ss://${b64("aes-256-gcm:pw")}`, "Invalid ss uri: missing '@'"],
    ["ss://aes-256-gcm:pw@host", "Invalid ss uri: missing port"],
    ["ss://aes-256-gcm:pw@host:70000", "Invalid ss uri: invalid port"],
    ["ss://aes-256-gcm:pw@host:80?plugin=kcptun%3Bmode%3Dfast", "Unsupported plugin option: kcptun"],
    [`ssr://${b64url("host:443:plain:none")}`, "Invalid ssr uri"],
    [`ssr://${b64url("host:origin:none:plain:cHc")}`, "Invalid ssr uri: missing port"],
    [`vmess://${b64('{"add":"h","port":0}')}`, "Invalid vmess uri: invalid port"],
    ["vmess://not-a-valid-link", "Invalid vmess uri: invalid port"],
    [`vmess://${b64('a = vmess, h, 443, auto, "id", obfs=http')}`, "Unsupported obfs: http"],
    ["vless://host:443", "Invalid vless uri"],
    [`vless://${UUID}@host`, "Invalid vless uri: missing port"],
    [`vless://${UUID}@host:0`, "Invalid vless uri: invalid port"],
    ["trojan://host.example:443", "Invalid trojan uri"],
    ["trojan://   @host.example:443", "Invalid trojan uri"],
    ["anytls://pw@:443", "Invalid anytls uri"],
    ["hysteria2://host:443", "Invalid hysteria2 uri"],
    ["hy2://pw@host:port", "Invalid hysteria2 uri"],
    ["tuic://uuid-only@host:443", "Invalid tuic uri"],
    ["wireguard://", "Invalid wireguard uri"],
    ["https://", "Invalid http uri"],
    ["socks://a@b:c", "Invalid socks uri"],
    ["hy://", "Invalid hysteria uri"],
  ])("%s fails with %s", (link, message) => {
    expect(() => parseShareLink(link)).toThrow(new Error(message));
  });
});

describe("the Base64 rule a piece a step", () => {
  // Longer than a piece (2^18 characters), a two-byte letter on the boundary.
  const long = `${"a".repeat(196607)}\u00e9${"b".repeat(200000)}`;
  const encoded = b64(long);
  it.each([
    ["a long text", encoded],
    ["a long text, URL-safe and unpadded", b64url(`${long}?>`)],
    ["a long text broken into lines", encoded.replace(/(.{76})/g, "$1\r\n")],
    ["padding inside a long text", `${b64("ab")}${encoded}`],
    ["a long text with a control character", b64(`${long}\u0001`)],
    ["a long text that is no Base64", `${encoded.slice(0, 300000)}!${encoded.slice(300000)}`],
    ["a short text", b64("trojan://pw@t.example:443#same")],
    ["a plain link", "trojan://pw@t.example:443#same"],
    ["nothing", ""],
  ])("%s decodes as in one go", async (_name, text) => {
    expect(await decodeBase64InSteps(text, async () => undefined)).toBe(decodeBase64(text));
  });
  it("decodes the long text itself, over more than one step", async () => {
    let steps = 0;
    expect(await decodeBase64InSteps(encoded, async () => void (steps += 1))).toBe(long);
    expect(steps).toBeGreaterThan(0);
  });
});

describe("random links", () => {
  const SCHEMES = ["ss", "ssr", "vmess", "vless", "trojan", "anytls", "hysteria2", "hy2", "hysteria", "hy", "tuic", "wireguard", "wg", "http", "https", "socks5", "socks", "SS", "x"];
  const PIECES = ["@", ":", "/", "?", "#", "&", "=", "[", "]", ",", ";", "%", "%zz", "%20", "443", "0", "65536", "example.com", "_", "-", "{", "}", '"', "\n", "tls", "type=ws", "obfs=", "plugin=", "vmess", "aGVsbG8", "=\u00e9", "\u0000"];
  const ALLOWED = /^(Unknown uri type: .*|Unsupported plugin option: .*|Unsupported obfs: .*|Invalid (ss|ssr|vmess|vless|trojan|anytls|hysteria2|hysteria|tuic|wireguard|http|socks) uri(: (invalid port|missing port|missing '@'))?)$/s;

  // A small deterministic generator, so a failure can be replayed.
  function generator(seed: number) {
    let state = seed >>> 0;
    return (n: number) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % n;
    };
  }

  function link(next: (n: number) => number): string {
    const pieces: string[] = [];
    for (let i = next(14); i > 0; --i) pieces.push(PIECES[next(PIECES.length)]);
    let tail = pieces.join("");
    if (next(3) === 0) tail = Buffer.from(tail).toString("base64");
    if (next(4) === 0) tail = Buffer.from(JSON.stringify({ add: tail, port: next(3) ? "443" : tail, net: PIECES[next(PIECES.length)], host: [tail], path: { x: 1 }, tls: next(2) === 1 })).toString("base64");
    return `${SCHEMES[next(SCHEMES.length)]}://${tail}`;
  }

  it("throws only its own errors for 20000 seeded links", () => {
    const next = generator(20240611);
    for (let i = 0; i < 20000; ++i) {
      const text = link(next);
      try {
        const record = parseShareLink(text);
        expect(typeof record.type).toBe("string");
        expect(typeof record.name).toBe("string");
      } catch (error) {
        expect(error, text).toBeInstanceOf(Error);
        expect((error as Error).message, text).toMatch(ALLOWED);
      }
    }
  });
});
