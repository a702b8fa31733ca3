// The colour emoji font the font lists end with: flags and the letter index,
// which the system's own emoji font may lack (Windows' has no flags). Added
// once for the document, so a theme change never swaps it out under text.
import emojiFont from "twemoji-colr-font/twemoji.woff2?url";

export const EMOJI_FONT_FAMILY = "twemoji mozilla";

// A local file, read in a few milliseconds; the bound only keeps a broken
// read from holding the window empty.
const LOAD_BOUND_MS = 3000;

// Resolves once the font is loaded (or failed, or the bound passed). Text
// drawn while it still loads keeps empty boxes where its emoji are, even
// after the font arrives, so the page is drawn only after this.
export function addEmojiFont(): Promise<void> {
  const face = new FontFace(EMOJI_FONT_FAMILY, `url("${emojiFont}") format("woff2")`);
  document.fonts.add(face);
  const loaded = face.load().then(
    () => undefined,
    (error) => console.warn("[emoji-font] the emoji font did not load:", error),
  );
  return Promise.race([loaded, new Promise<void>((resolve) => setTimeout(resolve, LOAD_BOUND_MS))]);
}
