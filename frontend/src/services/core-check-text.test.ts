import { describe, expect, it } from "vitest";

import { coreCheckMessage } from "./core-check-text";

describe("coreCheckMessage", () => {
  it.each([
    [
      'time="2026-12-28T00:35:59Z" level=info msg="Start initial configuration in progress" time="2026-12-28T00:35:59Z" level=error msg="if DNS configuration is turned on, NameServer cannot be empty" configuration file /tmp/x/check.yaml test failed',
      "if DNS configuration is turned on, NameServer cannot be empty",
    ],
    [
      'level=fatal msg="parse config: \\"x\\" bad"\nlevel=error msg="a"\nlevel=error msg="a"\nconfiguration file c.yaml test failed\n',
      'parse config: "x" bad; a',
    ],
    ["configuration file c.yaml test failed", undefined],
    ['level=error msg="a" but the check did not end', undefined],
    ["failed to fetch remote profile with status 404 Not Found", undefined],
  ])("%s", (text, message) => expect(coreCheckMessage(text)).toBe(message));
});
