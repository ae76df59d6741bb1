// The page's entry module: the boot of every window that loads the page.

import "./styles.css";
import "../ui/themes.css";
import "../ui/kit.css";
import "../ui/layers.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router";

import { loadFloatingPill } from "../recording";
import { boot, isPillLocation, runModuleSteps } from "../shell/boot";
import { ErrorBoundary } from "../shell/ErrorScreen";
import { NotificationProvider } from "../shell/NotificationProvider";
import { startOnlinePolling } from "../shell/onlineStatus";
import { initTheme } from "../ui/colorScheme";
import { loadFonts } from "../ui/fonts";
import { createRouter } from "./routes";
import { wireSignOutDataReset } from "./signOutData";

const pill = isPillLocation(window.location.hash);
wireSignOutDataReset();
runModuleSteps(pill);
startOnlinePolling();
loadFonts();

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root is missing");
const root = createRoot(rootElement);
let router: ReturnType<typeof createRouter> | null = null;

void boot({
  async renderPill() {
    const { default: FloatingPill } = await loadFloatingPill();
    root.render(
      <StrictMode>
        <FloatingPill />
      </StrictMode>,
    );
  },
  renderApp() {
    router = createRouter();
    root.render(
      <StrictMode>
        <ErrorBoundary>
          <NotificationProvider>
            <RouterProvider router={router} />
          </NotificationProvider>
        </ErrorBoundary>
      </StrictMode>,
    );
  },
  navigate: (to, options) => router?.navigate(to, options),
  applyTheme: initTheme,
});
