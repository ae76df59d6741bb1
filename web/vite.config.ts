import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";

import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The Lottie player's WebAssembly module, served at the page's root where
// the player is told to look for it (ui/lottiePlayer.ts).
function lottiePlayerModule(): Plugin {
  const library = dirname(createRequire(import.meta.url).resolve("@lottiefiles/dotlottie-web"));
  return {
    name: "vantrel-lottie-player-module",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "dotlottie-player.wasm", source: readFileSync(join(library, "dotlottie-player.wasm")) });
    },
  };
}

// The build goes where the program's build asks (VANTREL_WEB_OUT, in the
// build tree), else into dist/.
const outDir = process.env.VANTREL_WEB_OUT ?? "dist";

export default defineConfig({
  plugins: [react(), lottiePlayerModule()],
  build: {
    outDir,
    emptyOutDir: true,
    sourcemap: false,
    target: "es2022",
    // Every asset stays a file of its own type: nothing inlined as data.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (/node_modules\/(react|react-dom|scheduler|react-router)\//.test(id)) return "vendor";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["test/unit/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Against a hang: beside the rest of the suite on a busy machine a
    // fake-timer test of a few hundred milliseconds took over 5 s.
    testTimeout: 30_000,
  },
});
