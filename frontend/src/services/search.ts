export type SearchOptions = { matchCase: boolean; matchWholeWord: boolean; useRegularExpression: boolean };
export type SearchMatcher = { matches: (content: string) => boolean; isValid: boolean };

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function buildMatcher(text: string, options: SearchOptions): SearchMatcher {
  if (text === "") return { matches: () => true, isValid: true };
  const flags = options.matchCase ? "" : "i";
  if (options.useRegularExpression) {
    try {
      const pattern = new RegExp(text, flags);
      return { matches: (content) => pattern.test(content), isValid: true };
    } catch {
      return { matches: () => false, isValid: false };
    }
  }
  if (options.matchWholeWord) {
    const pattern = new RegExp(`\\b${escapeRegExp(text)}\\b`, flags);
    return { matches: (content) => pattern.test(content), isValid: true };
  }
  if (options.matchCase) return { matches: (content) => content.includes(text), isValid: true };
  const lowered = text.toLowerCase();
  return { matches: (content) => content.toLowerCase().includes(lowered), isValid: true };
}
