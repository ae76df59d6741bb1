// The route table. Each page's code is fetched the first time its route is
// drawn; PageLoader shows meanwhile.

import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { createBrowserRouter, Navigate, type RouteObject } from "react-router";

import { loadAdminPage } from "../admin";
import { loadConnectionsPage } from "../connections";
import { loadDictionaryPage } from "../dictionary";
import { loadFoldersPage } from "../folders";
import { loadRootLayout } from "../frame";
import { loadMeetingsPage } from "../meetings";
import { loadOrgAdminPage } from "../org-admin";
import { loadProfilePage } from "../profile";
import { loadRecordingPage } from "../recording";
import { loadLegalPage, loadSettingsPage } from "../settings";
import { loadSharesPage } from "../shares";
import { PageErrorBoundary, RouteErrorBoundary } from "../shell/ErrorScreen";
import { NotFoundPage } from "../shell/NotFoundPage";
import { loadTemplatesPage } from "../templates";
import { PageLoader } from "../ui/PageLoader";

type Loader = () => Promise<{ default: ComponentType }>;

function loading(children: ReactNode) {
  return <Suspense fallback={<PageLoader />}>{children}</Suspense>;
}

// A page inside the layout: its own error boundary and loader.
function page(load: Loader) {
  const Page = lazy(load);
  return <PageErrorBoundary>{loading(<Page />)}</PageErrorBoundary>;
}

function shown(load: Loader) {
  const Shown = lazy(load);
  return loading(<Shown />);
}

const loadAuthPage: Loader = () => import("../shell/AuthPage");

// The pages the tests open and nothing links to, only in the build the
// tests run (vite build --mode checks). In the program's own build the
// condition is false when the bundle is made, so the pages and their routes
// are left out of it, and those paths are pages not found like any other.
const CHECKS = import.meta.env.MODE === "checks";

function checkPagesInFrame(): RouteObject[] {
  if (!CHECKS) return [];
  return [
    // A recording being sent, for the page tests.
    { path: "__checks/upload", element: page(() => import("./UploadCheck")) },
    // A page that fails while drawn, for the page tests.
    { path: "__checks/page-error", element: page(() => import("./PageErrorCheck")) },
  ];
}

function checkPagesAlone(): RouteObject[] {
  if (!CHECKS) return [];
  return [
    // The editor and the ink canvas alone, for the page tests.
    { path: "/__checks/rich-text", element: shown(() => import("./RichTextCheck")), errorElement: <RouteErrorBoundary /> },
    // The update banner alone, for the real window's update check.
    { path: "/__checks/update-banner", element: shown(() => import("./UpdateBannerCheck")), errorElement: <RouteErrorBoundary /> },
  ];
}

const orgAdminChildren = ["tree", "members", "folders", "templates", "dictionary", "analytics", "alerts", "audit", "support"];

export const routes: RouteObject[] = [
  {
    path: "/",
    element: shown(loadRootLayout),
    errorElement: <RouteErrorBoundary />,
    children: [
      { index: true, element: page(loadRecordingPage) },
      { path: "meetings", element: page(loadMeetingsPage) },
      { path: "meetings/folders", element: <Navigate to="/dossiers" replace /> },
      { path: "dossiers", element: page(loadFoldersPage) },
      { path: "meetings/:meetingId", element: page(loadMeetingsPage) },
      { path: "templates", element: page(loadTemplatesPage) },
      { path: "shares", element: page(loadSharesPage) },
      { path: "dictionary", element: page(loadDictionaryPage) },
      { path: "connections", element: page(loadConnectionsPage) },
      { path: "profile", element: page(loadProfilePage) },
      { path: "settings", element: page(loadSettingsPage) },
      ...["cgu", "cgv", "privacy", "legal"].map((path) => ({ path, element: page(loadLegalPage) })),
      { path: "admin", element: page(loadAdminPage) },
      { path: "admin/users", element: <Navigate to="/admin" replace /> },
      { path: "admin/users/:userId", element: page(loadAdminPage) },
      { path: "admin/organizations", element: <Navigate to="/admin?tab=actions&subtab=organizations" replace /> },
      { path: "admin/organizations/:orgId", element: page(loadAdminPage) },
      ...checkPagesInFrame(),
    ],
  },
  {
    path: "/org/:orgId/admin",
    element: shown(loadOrgAdminPage),
    errorElement: <RouteErrorBoundary />,
    children: [{ index: true }, ...orgAdminChildren.map((path) => ({ path }))],
  },
  { path: "/auth", element: shown(loadAuthPage), errorElement: <RouteErrorBoundary /> },
  ...checkPagesAlone(),
  { path: "/record", element: <Navigate to="/" replace /> },
  // The program's main window loads the page shell by its file name.
  { path: "/index.html", element: <Navigate to="/" replace /> },
  { path: "*", element: <NotFoundPage /> },
];

export function createRouter() {
  return createBrowserRouter(routes);
}
