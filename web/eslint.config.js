// The page's lint: typed rules, the hooks' rules, and the folders' rules:
// imports run downward (platform, ui, shell, data, then the features), a feature
// reaches another only through its index.ts, and only platform/bridge.ts
// touches the program's bridge global.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const features = ["recording", "layout", "meetings", "library", "admin", "org-admin"];

// Nothing but a feature's index from outside it.
const insidesOf = (feature) => ({
  group: [`**/${feature}/*`, `!**/${feature}/index`, `!**/${feature}/index.ts`],
  message: `Importez ${feature}/ par son index.ts.`,
});
const layer = (names, why) => ({ group: names.flatMap((name) => [`**/${name}`, `**/${name}/*`]), message: why });

const bridgeGlobal = [
  { selector: "MemberExpression[property.name='__VANTREL__']", message: "Seul platform/bridge.ts touche le pont." },
  { selector: "Identifier[name='__VANTREL__']", message: "Seul platform/bridge.ts touche le pont." },
];

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "eslint.config.js", "stylelint.config.js"] },
  js.configs.recommended,
  ...tseslint.configs.strictTypeChecked,
  {
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/restrict-template-expressions": ["error", { allowNumber: true }],
      "@typescript-eslint/no-unnecessary-condition": "off",
      "@typescript-eslint/no-confusing-void-expression": "off",
      "no-restricted-syntax": ["error", ...bridgeGlobal],
    },
  },
  { files: ["platform/**"], rules: { "no-restricted-imports": ["error", { patterns: [layer(["ui", "shell", "data", "app", ...features], "platform/ est la couche du bas.")] }] } },
  { files: ["ui/**"], rules: { "no-restricted-imports": ["error", { patterns: [layer(["shell", "data", "app", ...features], "ui/ ne dépend que de platform/.")] }] } },
  { files: ["shell/**"], rules: { "no-restricted-imports": ["error", { patterns: [layer(["data", "app", ...features], "shell/ ne dépend pas des fonctions.")] }] } },
  { files: ["data/**"], rules: { "no-restricted-imports": ["error", { patterns: [layer(["app", ...features], "data/ ne dépend pas des fonctions.")] }] } },
  ...features.map((feature) => ({
    files: [`${feature}/**`],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [layer(["app"], "Les fonctions ne dépendent pas de app/."), ...features.filter((f) => f !== feature).map(insidesOf)] },
      ],
    },
  })),
  { files: ["app/**"], rules: { "no-restricted-imports": ["error", { patterns: features.map(insidesOf) }] } },
  // The bridge adapter and the test bridge are the two that hold the global.
  { files: ["platform/bridge.ts", "test/mock-bridge/**"], rules: { "no-restricted-syntax": "off" } },
  { files: ["**/*.mjs"], ...tseslint.configs.disableTypeChecked },
  { files: ["test/**", "scripts/**", "bench/**", "vite.config.ts"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
);
