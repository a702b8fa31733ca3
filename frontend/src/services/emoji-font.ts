// The colour emoji font the font lists end with: flags and the letter index,
// which the system's own emoji font may lack (Windows' has no flags). Added
// once for the document, so a theme change never swaps it out under text.
import emojiFont from "twemoji-colr-font/twemoji.woff2?url";

export const EMOJI_FONT_FAMILY = "twemoji mozilla";

export function addEmojiFont(): void {
  document.fonts.add(new FontFace(EMOJI_FONT_FAMILY, `url("${emojiFont}") format("woff2")`));
}
