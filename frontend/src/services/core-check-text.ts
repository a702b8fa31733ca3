// The core's answer to a configuration check is its log: lines of
// time="..." level=... msg="..." ending in "configuration file ... test
// failed". Shown as it is, a person reads timestamps; what they need is the
// message of each error line.
const ENTRY = /level=(error|fatal)\s+msg="((?:[^"\\]|\\.)*)"/g;

export const CORE_CHECK_KEY = "shared.feedback.validation.config.failed";

// The error messages of a core check's output, or undefined when the text is no such output.
export function coreCheckMessage(text: string): string | undefined {
  if (!/level=\w+\s+msg=/.test(text) || !/test failed\s*$/.test(text)) return undefined;
  const messages = [...text.matchAll(ENTRY)].map((m) => m[2].replace(/\\(.)/g, "$1"));
  return messages.length > 0 ? [...new Set(messages)].join("; ") : undefined;
}
