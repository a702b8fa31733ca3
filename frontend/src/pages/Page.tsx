import { Box, Typography } from "@mui/material";

import { useT } from "../services/translate";

// A route's page frame with its title; the page contents are their own work.
export function Page({ title }: { title: string }) {
  const t = useT();
  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Typography component="h1" variant="h6" sx={{ px: 2, py: 1, fontWeight: 700 }}>
        {t(title)}
      </Typography>
    </Box>
  );
}

export const PAGE_TITLES: Record<string, string> = {
  home: "home.page.title",
  proxies: "proxies.page.title",
  profiles: "profiles.page.title",
  connections: "connections.page.title",
  rules: "rules.page.title",
  logs: "logs.page.title",
  unlock: "tests.page.title",
  settings: "settings.page.title",
};
