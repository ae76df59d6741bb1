import { Link } from "react-router";

import { texts } from "./texts";

export function NotFoundPage() {
  return (
    <main className="not-found">
      <div className="card">
        <span className="badge" aria-hidden="true">
          ?
        </span>
        <h1>{texts.notFoundTitle}</h1>
        <p>{texts.notFoundBody}</p>
        <Link to="/">{texts.notFoundLink}</Link>
      </div>
    </main>
  );
}
