import { alpha, Box, Paper, Typography } from "@mui/material";
import type { ReactNode } from "react";

export function Card({ title, action, children, testId }: { title: ReactNode; action?: ReactNode; children: ReactNode; testId: string }) {
  return (
    <Paper
      data-testid={testId}
      elevation={0}
      // The dark paper is the page's own colour: a light wash sets the card apart.
      sx={(theme) => ({
        p: 2, borderRadius: 3, height: "100%", display: "flex", flexDirection: "column", gap: 1,
        ...(theme.palette.mode === "dark" && { bgcolor: alpha(theme.palette.common.white, 0.05) }),
      })}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, minHeight: 32 }}>
        <Typography component="h2" noWrap sx={{ fontWeight: 700, fontSize: 16, flex: 1, minWidth: 0 }}>{title}</Typography>
        {action}
      </Box>
      {children}
    </Paper>
  );
}

export function Line({ label, children, onClick, testId }: { label: string; children: ReactNode; onClick?: () => void; testId?: string }) {
  return (
    <Box data-testid={testId} sx={{ display: "flex", gap: 1, fontSize: 13, alignItems: "center" }}>
      <Typography sx={{ fontSize: 13, color: "text.secondary" }}>{label}:</Typography>
      <Typography noWrap onClick={onClick} sx={{ fontSize: 13, cursor: onClick ? "pointer" : "default", "&:hover": onClick ? { color: "primary.main" } : {} }}>
        {children}
      </Typography>
    </Box>
  );
}
