// Route icons: a plain glyph and a round colourful variant of it.
const GLYPHS: Record<string, string> = {
  home: "M4 11 12 4l8 7v9h-5v-6H9v6H4z",
  proxies: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zm0 2c1.2 1.3 2.1 3.4 2.3 6H9.7c.2-2.6 1.1-4.7 2.3-6zM5.1 13h2.6c.1 2 .6 3.8 1.3 5.2A7 7 0 0 1 5.1 13zm0-2A7 7 0 0 1 9 5.8 13 13 0 0 0 7.7 11zm6.9 8c-1.2-1.3-2.1-3.4-2.3-6h4.6c-.2 2.6-1.1 4.7-2.3 6zm3-.8c.7-1.4 1.2-3.2 1.3-5.2h2.6a7 7 0 0 1-3.9 5.2zM16.3 11c-.1-2-.6-3.8-1.3-5.2a7 7 0 0 1 3.9 5.2z",
  profiles: "M6 3h9l4 4v14H6zm8 1.5V8h3.5zM8 11h8v1.5H8zm0 3h8v1.5H8zm0 3h5v1.5H8z",
  connections: "M7 4 3 8l4 4V9h9V7H7zm10 8v3H8v2h9v3l4-4z",
  rules: "M4 5h16v2H4zm0 6h10v2H4zm0 6h16v2H4z",
  logs: "M5 3h14v18H5zm2 3v2h10V6zm0 4v2h10v-2zm0 4v2h7v-2z",
  unlock: "M12 2 4 5v6c0 5 3.4 9.5 8 11 4.6-1.5 8-6 8-11V5zm-1.2 14.2-3.5-3.5 1.4-1.4 2.1 2.1 4.9-4.9 1.4 1.4z",
  settings: "M19.4 13a7.5 7.5 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7 7 0 0 0-1.7-1L15 3h-4l-.3 2.9a7 7 0 0 0-1.7 1l-2.5-1-2 3.5L6.6 11a7.5 7.5 0 0 0 0 2l-2.1 1.6 2 3.5 2.5-1a7 7 0 0 0 1.7 1L11 21h4l.3-2.9a7 7 0 0 0 1.7-1l2.5 1 2-3.5zM13 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z",
};

export function RouteIcon({ name, size = 22 }: { name: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
      <path d={GLYPHS[name]} />
    </svg>
  );
}

export function RoundRouteIcon({ name }: { name: string }) {
  return (
    <svg width={36} height={36} viewBox="0 0 36 36" aria-hidden="true">
      <circle cx="18" cy="18" r="18" fill="url(#Gradient2)" />
      <g transform="translate(7 7) scale(0.9166)" fill="#fff">
        <path d={GLYPHS[name]} />
      </g>
    </svg>
  );
}

// The shared gradient of the round icons; the theme fills in its stops.
export function IconGradient() {
  return (
    <svg width="0" height="0" style={{ position: "absolute" }} aria-hidden="true">
      <defs>
        <linearGradient id="Gradient2" x1="0" y1="0" x2="1" y2="1" />
      </defs>
    </svg>
  );
}

export function LogoMark({ dark }: { dark: boolean }) {
  return (
    <svg width="36" height="36" viewBox="0 0 84 84" aria-hidden="true">
      <rect x="2" y="2" width="80" height="80" rx="20" fill={dark ? "#3DC6A3" : "#007A60"} />
      <circle cx="40" cy="40" r="20" fill="none" stroke="#F4FAF8" strokeWidth="8" />
      <path d="M50 50 L64 64" stroke="#F4FAF8" strokeWidth="9" strokeLinecap="round" />
    </svg>
  );
}

export function NameMark({ dark }: { dark: boolean }) {
  return (
    <svg width="84" height="20" viewBox="0 0 84 20" aria-label="Quenor">
      <text x="0" y="16" fontSize="17" fontWeight="700" letterSpacing="1.5" fill={dark ? "#F4FAF8" : "#113A31"} fontFamily="inherit">
        Quenor
      </text>
    </svg>
  );
}
