/*
 * Holds one HTML page as a string constant; its script sends get_startup_profile through the
 * "invoke" message handler and writes the outcome into the status line.
 */
#pragma once
// A small page that stands in for the web interface until it is embedded.

namespace vantrel::shell {

// The script's catch returns a text instead of throwing again, so the last step fills the status
// line after a failure as well.
inline constexpr const char* kPlaceholderPage = R"html(<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Vantrel</title>
<style>
  body { font-family: sans-serif; margin: 3em; color: #1d1d3b; }
  #status { color: #555; }
</style>
</head>
<body>
<h1>Vantrel</h1>
<p id="status">Connexion au programme…</p>
<script>
  // One reply per call: resolves with the value, rejects with the text.
  window.vantrelInvoke = (cmd, args = {}) =>
    window.webkit.messageHandlers.invoke.postMessage({ cmd, args })
      .catch((error) => { throw (error && error.message) || String(error); });

  window.vantrelInvoke('get_startup_profile')
    .then(() => 'Programme prêt.')
    .catch((text) => 'Programme joint : ' + text)
    .then((line) => { document.getElementById('status').textContent = line; });
</script>
</body>
</html>
)html";

}  // namespace vantrel::shell
