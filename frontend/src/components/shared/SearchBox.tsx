import { Box, IconButton, InputBase, Tooltip } from "@mui/material";

import type { SearchOptions } from "../../services/search";
import { useT } from "../../services/translate";

type Props = {
  value: string;
  options: SearchOptions;
  invalid?: boolean;
  placeholder?: string;
  onChange: (value: string, options: SearchOptions) => void;
  testId?: string;
};

const TOGGLES: { key: keyof SearchOptions; label: string; text: string }[] = [
  { key: "matchCase", label: "shared.search.matchCase", text: "Aa" },
  { key: "matchWholeWord", label: "shared.search.matchWholeWord", text: "ab" },
  { key: "useRegularExpression", label: "shared.search.useRegularExpression", text: ".*" },
];

// The shared search box: a text with match-case, whole-word and pattern switches.
export function SearchBox({ value, options, invalid, placeholder, onChange, testId }: Props) {
  const t = useT();
  return (
    <Box
      sx={{
        display: "flex",
        alignItems: "center",
        border: 1,
        borderColor: invalid ? "error.main" : "divider",
        borderRadius: 1,
        px: 1,
        height: 32,
        flex: 1,
        minWidth: 0,
      }}
    >
      <InputBase
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value, options)}
        inputProps={{ "data-testid": testId, "aria-invalid": invalid ? "true" : "false" }}
        sx={{ flex: 1, fontSize: 14 }}
      />
      {TOGGLES.map((toggle) => (
        <Tooltip key={toggle.key} title={t(toggle.label)}>
          <IconButton
            size="small"
            aria-pressed={options[toggle.key]}
            onClick={() => onChange(value, { ...options, [toggle.key]: !options[toggle.key] })}
            sx={{ fontSize: 12, fontFamily: "monospace", width: 26, height: 26, color: options[toggle.key] ? "primary.main" : "text.secondary" }}
          >
            {toggle.text}
          </IconButton>
        </Tooltip>
      ))}
    </Box>
  );
}
