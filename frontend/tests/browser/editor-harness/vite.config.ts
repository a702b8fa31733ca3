import { defineConfig } from "vite";

// Builds the editor harness the way the front end is built.
export default defineConfig({
  root: __dirname,
  base: "/",
  logLevel: "warn",
  esbuild: { jsx: "automatic" },
  worker: { format: "es" },
  build: {
    outDir: process.env.QUENOR_HARNESS_OUT,
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8000,
    rollupOptions: {
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
});
