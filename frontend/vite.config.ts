/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";

// The polyfills run as their own module before the entry module, so they are
// a second input whose script is placed first in the head.
function polyfillsFirst(): Plugin {
  return {
    name: "quenor-polyfills-first",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === "chunk" && c.isEntry && c.name === "polyfills",
        );
        if (!chunk) throw new Error("polyfills chunk missing from the bundle");
        return [
          {
            tag: "script",
            attrs: { type: "module", crossorigin: true, src: `/${chunk.fileName}` },
            injectTo: "head-prepend",
          },
        ];
      },
    },
  };
}

export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  plugins: [polyfillsFirst()],
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8000,
    rollupOptions: {
      input: { index: "index.html", polyfills: "src/polyfills.ts" },
      onwarn(warning, warn) {
        // Libraries mark their modules for server components; a browser bundle has none.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
