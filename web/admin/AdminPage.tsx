// The back office's routes: the dashboard, a user's record and an
// organisation's page, all behind the administrator guard.

import { lazy } from "react";
import { useParams } from "react-router";

import "./admin.css";
import { AdminDashboard } from "./AdminDashboard";
import { AdminRoute } from "./AdminRoute";

const UserDetailsPage = lazy(() => import("./users/UserDetailsPage"));
const OrganizationProfilePage = lazy(() => import("./organizations/OrganizationProfilePage"));

function Routed() {
  const { userId, orgId } = useParams();
  if (userId !== undefined) return <UserDetailsPage key={userId} userId={userId} />;
  if (orgId !== undefined) return <OrganizationProfilePage key={orgId} orgId={orgId} />;
  return <AdminDashboard />;
}

export default function AdminPage() {
  return (
    <AdminRoute>
      <Routed />
    </AdminRoute>
  );
}
