// A profile for the live pages: Selector, URLTest and Fallback groups, a
// proxy provider, rule providers and rules ending in MATCH.
export function fixtureFiles(testBase) {
  const node = (name) => `  - {name: "${name}", type: ss, server: 127.0.0.1, port: 9, cipher: aes-128-gcm, password: x, udp: true}`;
  const many = Array.from({ length: 50 }, (_, i) => `n${String(i + 1).padStart(2, "0")}`);
  const profile = [
    "proxies:",
    node("hk-1"),
    node("hk-2"),
    node("jp-1"),
    node("<img src=x onerror=alert(1)>"),
    ...many.map(node),
    "proxy-providers:",
    "  sub:",
    "    type: file",
    "    path: ./providers/sub.yaml",
    "rule-providers:",
    "  ads:",
    "    type: file",
    "    behavior: domain",
    "    path: ./rules/ads.yaml",
    "  lan:",
    "    type: file",
    "    behavior: ipcidr",
    "    path: ./rules/lan.yaml",
    "proxy-groups:",
    `  - {name: Proxy, type: select, proxies: [Auto, Fallback, hk-1, hk-2, jp-1, "<img src=x onerror=alert(1)>", DIRECT], use: [sub]}`,
    `  - {name: Auto, type: url-test, proxies: [hk-1, hk-2], url: "${testBase}/ok", interval: 3600}`,
    `  - {name: Fallback, type: fallback, proxies: [jp-1, hk-2], url: "${testBase}/ok", interval: 3600}`,
    `  - {name: Slow, type: select, proxies: [hk-1], url: "${testBase}/stall"}`,
    `  - {name: Many, type: select, proxies: [${many.join(", ")}], url: "${testBase}/ok"}`,
    "rules:",
    "  - DOMAIN-SUFFIX,example.com,Proxy",
    "  - DOMAIN-KEYWORD,video,Auto",
    "  - RULE-SET,ads,REJECT",
    "  - DOMAIN,direct.example.org,DIRECT",
    "  - RULE-SET,lan,DIRECT",
    "  - MATCH,Proxy",
    "",
  ].join("\n");
  return {
    "profiles.yaml": "current: fixture\nitems:\n- uid: fixture\n  type: local\n  name: Fixture\n  file: fixture.yaml\n  updated: 1700000000\n",
    "profiles/fixture.yaml": profile,
    "providers/sub.yaml": `proxies:\n${node("sub-1")}\n${node("sub-2")}\n`,
    "rules/ads.yaml": "payload:\n  - ads.example.com\n  - track.example.net\n",
    "rules/lan.yaml": "payload:\n  - 192.168.0.0/16\n",
  };
}
