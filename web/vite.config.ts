import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The build goes where the program's build asks (VANTREL_WEB_OUT, in the
// build tree), else into dist/.
const outDir = process.env.VANTREL_WEB_OUT ?? "dist";

export default defineConfig({
  plugins: [react()],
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
  },
});
