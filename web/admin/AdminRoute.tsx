// The back office's guard: only an account of the administrator list sees
// what it wraps. The list decides what the page shows; every administration
// call is the backend's to authorise.

import { useEffect, useState, type ReactNode } from "react";
import { Navigate, useLocation } from "react-router";

import { getUserProfile } from "../shell/authService";
import { verifyTokenValidity } from "../shell/backend";
import { pageLogger } from "../shell/pageLogger";
import { getSessionToken } from "../shell/session";
import { administratorList, readAdministratorEmails } from "../shell/settings";
import { guardTexts } from "./common/texts";

export function isAdministratorEmail(email: unknown, listText: string): boolean {
  return typeof email === "string" && email !== "" && administratorList(listText).includes(email.toLowerCase());
}

type Check = "checking" | "admin" | "refused";

export interface AdminRouteProps {
  children: ReactNode;
  // The administrator list's text; the page's settings file's when absent.
  listText?: string;
  readProfile?: () => Promise<unknown>;
  verify?: () => Promise<boolean>;
}

export function AdminRoute({ children, listText, readProfile = getUserProfile, verify = verifyTokenValidity }: AdminRouteProps) {
  const location = useLocation();
  const [held] = useState(() => getSessionToken() !== null);
  const [check, setCheck] = useState<Check>("checking");

  useEffect(() => {
    if (!held) return undefined;
    let gone = false;
    void (async () => {
      let admin = false;
      try {
        if (await verify()) {
          const profile = await readProfile();
          admin = isAdministratorEmail((profile as { email?: unknown } | null)?.email, listText ?? (await readAdministratorEmails()));
        }
      } catch (error) {
        pageLogger.warn("[AdminRoute] profile read failed:", error);
      }
      if (!gone) setCheck(admin ? "admin" : "refused");
    })();
    return () => {
      gone = true;
    };
    // The check runs once per mounting.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (!held) return <Navigate to="/auth" replace state={{ from: location }} />;
  if (check === "checking") {
    return (
      <div className="admin-centred" role="status">
        <span className="admin-spinner" aria-hidden="true" />
        <span className="admin-sr-only">{guardTexts.checking}</span>
      </div>
    );
  }
  if (check === "refused") {
    return (
      <div className="admin-refused" role="alert">
        {guardTexts.refused}
      </div>
    );
  }
  return <>{children}</>;
}
