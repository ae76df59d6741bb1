// The organisation administration, for "/org/:orgId/admin" and its pages:
// everything it holds starts again when the organisation changes.

import { useParams } from "react-router";

import OrgAdminLayout from "./OrgAdminLayout";

export default function OrgAdminPage() {
  const { orgId = "" } = useParams();
  return <OrgAdminLayout key={orgId} orgId={orgId} />;
}
