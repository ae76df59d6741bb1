// The error screen of a route or of the whole page, with its reload button.

import { Component, useEffect, type ErrorInfo, type ReactNode } from "react";
import { isRouteErrorResponse, useLocation, useRouteError } from "react-router";

import { normalise, reportIncident } from "./crashReporter";
import { pageLogger } from "./pageLogger";

function ErrorScreen() {
  return (
    <main className="not-found" role="alert">
      <div className="card">
        <span className="badge" aria-hidden="true">
          !
        </span>
        <h1>Une erreur est survenue</h1>
        <p>L'application a rencontre un probleme inattendu. Veuillez recharger la page. Si le probleme persiste, contactez le support.</p>
        <button type="button" onClick={() => window.location.reload()}>
          Recharger la page
        </button>
      </div>
    </main>
  );
}

// With a reset key, a change of the key draws the children again after a
// failure (the same boundary serves every page of the frame).
export class ErrorBoundary extends Component<{ children: ReactNode; resetKey?: string }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidUpdate(previous: { resetKey?: string }): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    pageLogger.error("[ErrorBoundary] Erreur capturee :", error);
    pageLogger.error("[ErrorBoundary] Info composant :", info.componentStack ?? "");
    reportIncident("desktop_react_error_boundary", { ...normalise(error), component_stack: info.componentStack ?? "" });
  }

  override render(): ReactNode {
    return this.state.failed ? <ErrorScreen /> : this.props.children;
  }
}

// A page's boundary inside the frame: a failed page gives way to the next
// page the user opens.
export function PageErrorBoundary({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return <ErrorBoundary resetKey={pathname}>{children}</ErrorBoundary>;
}

// The message of a route's error: a router response as its status and
// text (or its data), an error object as its message.
function routeErrorMessage(error: unknown): string {
  if (!isRouteErrorResponse(error)) return normalise(error).message;
  if (error.statusText) return `${String(error.status)} — ${error.statusText}`;
  return typeof error.data === "string" ? error.data : normalise(error.data).message;
}

export function RouteErrorBoundary() {
  const error = useRouteError();
  useEffect(() => {
    pageLogger.error("[RouteErrorBoundary] Erreur capturee :", error);
    const stack = error instanceof Error ? error.stack : undefined;
    reportIncident("desktop_route_error", { message: routeErrorMessage(error), stack });
  }, [error]);
  return <ErrorScreen />;
}
