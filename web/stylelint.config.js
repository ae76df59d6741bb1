// The page's style sheets take every colour from the theme tokens: only the
// theme file may write a colour value.
export default {
  ignoreFiles: ["node_modules/**", "dist/**", "ui/themes.css"],
  rules: {
    "color-no-hex": true,
    "color-named": "never",
    "function-disallowed-list": ["rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color"],
  },
};
