/*
 * Builds what the sign-in listener sends to the browser: two HTML pages, and the HTTP replies that
 * carry them or a plain-text refusal. The success page is a template whose logo is filled in once
 * and then kept, while the error page is a constant. A page becomes a full response only when
 * passed through oauth_page_reply, whereas oauth_refused_reply already returns one, headers
 * included. Each reply announces its length and the closing of the connection, as the listener
 * answers a connection once and drops it.
 */
#include "desktop/oauth_pages.h"

#include <fmt/format.h>

#include "app/base64.h"
#include "desktop/signin_logo.h"

namespace vantrel::desktop {
namespace {

// Must stay spelled as in the success template, where it occurs once: build_success_page replaces
// the first occurrence without testing that it found one, and std::string::replace throws
// std::out_of_range for a missing position.
constexpr std::string_view kLogoPlaceholder = "__LOGO_DATA_URL__";

// The page has to be self-contained, with its styles, script and logo inline, because the listener
// closes its socket before sending it and could not serve a second request. The progress bar fills
// in 2.4 s, just ahead of the script's attempt to close the window at 2.5 s. Browsers may ignore
// that call for a window no script opened, so the text also tells the user to return to the
// application.
constexpr std::string_view kSuccessTemplate = R"html(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vantrel — Connexion réussie</title>
<style>
  * { box-sizing: border-box; margin: 0; padding: 0; }
  html, body { height: 100%; }
  body {
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
    color: #f8fafc;
    background:
      radial-gradient(circle at 15% 15%, rgba(59,130,246,.25), transparent 45%),
      radial-gradient(circle at 85% 85%, rgba(139,92,246,.20), transparent 45%),
      linear-gradient(135deg, #0a0e1f 0%, #1a1a2e 50%, #0f0f1a 100%);
    display: flex; flex-direction: column; align-items: center; justify-content: center;
    overflow: hidden; position: relative;
  }
  .orb { position: absolute; border-radius: 50%; filter: blur(80px); opacity: .45; animation: drift 18s ease-in-out infinite; }
  .orb.blue { width: 300px; height: 300px; background: #3b82f6; top: -80px; left: -80px; }
  .orb.violet { width: 400px; height: 400px; background: #8b5cf6; bottom: -120px; right: -120px; animation-delay: -9s; }
  @keyframes drift {
    0%, 100% { transform: translate(0, 0) scale(1); }
    50% { transform: translate(40px, 30px) scale(1.08); }
  }
  main { position: relative; z-index: 1; display: flex; flex-direction: column; align-items: center; gap: 28px; padding: 24px; }
  .logo { height: 2.6rem; width: auto; filter: brightness(0) invert(1); }
  .card {
    width: 100%; max-width: 440px; padding: 40px 36px 28px; text-align: center;
    background: rgba(26,26,46,.7); backdrop-filter: blur(20px); -webkit-backdrop-filter: blur(20px);
    border: 1px solid rgba(255,255,255,.08); border-radius: 24px; box-shadow: 0 24px 60px rgba(0,0,0,.45);
  }
  .badge { position: relative; width: 72px; height: 72px; margin: 0 auto 24px; border-radius: 50%;
    background: rgba(34,197,94,.12); display: flex; align-items: center; justify-content: center; }
  .badge::before { content: ""; position: absolute; inset: -6px; border-radius: 50%;
    border: 2px solid rgba(34,197,94,.35); animation: pulse 2s ease-out infinite; }
  @keyframes pulse { 0% { transform: scale(.9); opacity: 1; } 100% { transform: scale(1.3); opacity: 0; } }
  .badge svg { width: 36px; height: 36px; }
  .badge polyline { stroke-dasharray: 30; stroke-dashoffset: 30; animation: draw .6s .2s ease-out forwards; }
  @keyframes draw { to { stroke-dashoffset: 0; } }
  h1 { font-size: 1.5rem; font-weight: 700; margin-bottom: 12px; }
  p { color: #cbd5e1; line-height: 1.6; }
  .hint { margin-top: 24px; font-size: .85rem; color: #94a3b8; display: flex; align-items: center; justify-content: center; gap: 8px; }
  .dot { width: 8px; height: 8px; border-radius: 50%; background: #3b82f6; animation: blink 1.2s ease-in-out infinite; }
  @keyframes blink { 0%, 100% { opacity: 1; } 50% { opacity: .2; } }
  .progress { margin-top: 16px; height: 3px; border-radius: 3px; background: rgba(255,255,255,.08); overflow: hidden; }
  .progress span { display: block; height: 100%; width: 0; background: linear-gradient(90deg, #3b82f6, #8b5cf6);
    animation: fill 2.4s linear forwards; }
  @keyframes fill { to { width: 100%; } }
  footer { position: absolute; bottom: 16px; z-index: 1; font-size: .75rem; color: #64748b; }
</style>
</head>
<body>
<div class="orb blue"></div>
<div class="orb violet"></div>
<main>
  <img class="logo" src="__LOGO_DATA_URL__" alt="Vantrel">
  <div class="card">
    <div class="badge">
      <svg viewBox="0 0 24 24" fill="none" stroke="#22c55e" stroke-width="3" stroke-linecap="round" stroke-linejoin="round">
        <polyline points="20 6 9 17 4 12"></polyline>
      </svg>
    </div>
    <h1>Connexion réussie</h1>
    <p>Vous êtes connecté à <strong>Vantrel</strong>.<br>Vous pouvez retourner dans l'application.</p>
    <div class="hint"><span class="dot"></span>Fermeture automatique dans quelques secondes</div>
    <div class="progress"><span></span></div>
  </div>
</main>
<footer>© Vantrel. Tous droits réservés.</footer>
<script>
  setTimeout(function () { try { window.close(); } catch (e) {} }, 2500);
</script>
</body>
</html>
)html";

// Has no placeholder and no script: it is sent exactly as written and stays open until the user
// leaves it.
constexpr std::string_view kErrorPage = R"html(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vantrel — Erreur de connexion</title>
<style>
  * { box-sizing: border-box; margin: 0; padding: 0; }
  html, body { height: 100%; }
  body {
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
    color: #f8fafc; background: linear-gradient(135deg, #1a0a0a 0%, #1a1a2e 100%);
    display: flex; align-items: center; justify-content: center;
  }
  .card {
    width: 100%; max-width: 400px; margin: 24px; padding: 36px 32px; text-align: center;
    background: rgba(26,26,46,.8); backdrop-filter: blur(20px); -webkit-backdrop-filter: blur(20px);
    border: 1px solid rgba(239,68,68,.25); border-radius: 20px;
  }
  .badge { width: 64px; height: 64px; margin: 0 auto 20px; border-radius: 50%; background: rgba(239,68,68,.15);
    display: flex; align-items: center; justify-content: center; font-size: 1.8rem; }
  h1 { font-size: 1.4rem; font-weight: 700; margin-bottom: 12px; }
  p { color: #cbd5e1; line-height: 1.6; }
</style>
</head>
<body>
<div class="card">
  <div class="badge">⚠️</div>
  <h1>Erreur de connexion</h1>
  <p>Token manquant ou invalide.<br>Veuillez réessayer depuis Vantrel.</p>
</div>
</body>
</html>
)html";

// Works on a copy, since the template is a constant view.
std::string build_success_page() {
    std::string page(kSuccessTemplate);
    const auto at = page.find(kLogoPlaceholder);
    // The image travels inside the src attribute as a data URL. Base64 text contains no double
    // quote, so it cannot end the attribute early.
    page.replace(at, kLogoPlaceholder.size(), "data:image/png;base64," + app::base64_encode(signin_logo_png()));
    return page;
}

}  // namespace

const std::string& oauth_success_page() {
    // Encoded on the first call and kept for the rest of the program. The language makes this
    // initialisation run once even when threads race for it, so callers may hold the reference
    // without a lock.
    static const std::string page = build_success_page();
    return page;
}

// The view points into a string literal, so it never dangles and nothing is copied.
std::string_view oauth_error_page() { return kErrorPage; }

std::string oauth_refused_reply() {
    constexpr std::string_view kText = "Requête refusée : ouvrez la connexion depuis Vantrel.\n";
    // Content-Length counts bytes, not characters, and size() gives bytes: the text has 54
    // characters, but its two accented letters take two bytes each in UTF-8, which makes 56. A
    // smaller figure would cut the text short in the browser.
    return fmt::format(
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        kText.size(), kText);
}

// The status is the code with its reason, such as "400 Bad Request", and is placed verbatim in the
// status line.
std::string oauth_page_reply(std::string_view status, std::string_view page) {
    // The page is passed as an argument and never as the format string, so the braces of its CSS
    // and script come through untouched. The blank line after the headers must stay, as it marks
    // where the page begins.
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, page.size(), page);
}

}  // namespace vantrel::desktop
