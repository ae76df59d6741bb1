// The page's lint: typed rules, the hooks' rules, and the folders' rules:
// imports run downward (platform, ui, shell, data, then the features), a feature
// reaches another only through its index.ts, and only platform/bridge.ts
// touches the program's bridge global.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const features = [
  "recording",
  "frame",
  "settings",
  "profile",
  "connections",
  "onboarding",
  "meetings",
  "folders",
  "shares",
  "templates",
  "suggestions",
  "dictionary",
  "admin",
  "org-admin",
];

// The rules name the top folders by relative paths that climb to the web
// folder, so a file's own subfolder named like a top folder (shell/settings.ts,
// a feature's templates/) is not taken for it: each depth has its own rule.
const DEPTHS = [1, 2, 3, 4];
const climb = (depth) => "\\.\\./".repeat(depth);
const filesAt = (folder, depth) => [`${folder}/${"*/".repeat(depth - 1)}*`];

// Nothing but a feature's index from outside it.
const insidesOf = (feature, depth) => ({
  regex: `^${climb(depth)}${feature}/(?!index(\\.ts)?$)`,
  message: `Importez ${feature}/ par son index.ts.`,
});
const layer = (names, why, depth) => ({ regex: `^${climb(depth)}(${names.join("|")})(/|$)`, message: why });
const restricted = (folder, patternsAt) =>
  DEPTHS.map((depth) => ({ files: filesAt(folder, depth), rules: { "no-restricted-imports": ["error", { patterns: patternsAt(depth) }] } }));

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
  ...restricted("platform", (d) => [layer(["ui", "shell", "data", "app", ...features], "platform/ est la couche du bas.", d)]),
  ...restricted("ui", (d) => [layer(["shell", "data", "app", ...features], "ui/ ne dépend que de platform/.", d)]),
  ...restricted("shell", (d) => [layer(["data", "app", ...features], "shell/ ne dépend pas des fonctions.", d)]),
  ...restricted("data", (d) => [layer(["app", ...features], "data/ ne dépend pas des fonctions.", d)]),
  ...features.flatMap((feature) =>
    restricted(feature, (d) => [
      layer(["app"], "Les fonctions ne dépendent pas de app/.", d),
      ...features.filter((f) => f !== feature).map((f) => insidesOf(f, d)),
    ]),
  ),
  ...restricted("app", (d) => features.map((f) => insidesOf(f, d))),
  // The bridge adapter and the test bridge are the two that hold the global.
  { files: ["platform/bridge.ts", "test/mock-bridge/**"], rules: { "no-restricted-syntax": "off" } },
  { files: ["**/*.mjs"], ...tseslint.configs.disableTypeChecked },
  { files: ["test/**", "scripts/**", "bench/**", "vite.config.ts"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
);
