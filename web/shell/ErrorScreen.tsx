// The error screen of a route or of the whole page, with its reload button.

import { Component, type ErrorInfo, type ReactNode } from "react";
import { useRouteError } from "react-router";

import { pageLogger } from "./pageLogger";

function ErrorScreen() {
  return (
    <main className="not-found" role="alert">
      <div className="card">
        <span className="badge" aria-hidden="true">
          !
        </span>
        <h1>Une erreur est survenue</h1>
        <p>
          L'application a rencontre un probleme inattendu. Veuillez recharger la page. Si le probleme persiste,
          contactez le support.
        </p>
        <button type="button" onClick={() => window.location.reload()}>
          Recharger la page
        </button>
      </div>
    </main>
  );
}

export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    pageLogger.error("[ErrorBoundary] Erreur capturee :", error);
    pageLogger.error("[ErrorBoundary] Info composant :", info.componentStack ?? "");
  }

  override render(): ReactNode {
    return this.state.failed ? <ErrorScreen /> : this.props.children;
  }
}

export function RouteErrorBoundary() {
  const error = useRouteError();
  pageLogger.error("[RouteErrorBoundary]", error);
  return <ErrorScreen />;
}
