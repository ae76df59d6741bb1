// An organisation's record in the back office: its identity, figures,
// parents and children, members, templates and shared meetings.

import { useCallback, useEffect, useMemo, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";

import { useNotification } from "../../shell/NotificationProvider";
import { AskDialog } from "../../ui/AskDialog";
import { OrganizationIdentity, OrganizationFigures } from "./OrganizationProfileIdentity";
import { OrganizationKinship, OrganizationMeetings, OrganizationMembers, OrganizationTemplates } from "./OrganizationProfileSections";
import { assembleOrgForest, forestAncestors, orgRecordPath } from "./organizations";
import { organizationsAdmin, readOrganizationProfile, type OrganizationsAdmin, type ProfileRead } from "./organizationsService";
import "./organizations.css";
import { getAdminBackPath } from "../sections";

export default function OrganizationProfilePage({ orgId, admin = organizationsAdmin }: { orgId: string; admin?: OrganizationsAdmin }) {
  const location = useLocation();
  const navigate = useNavigate();
  const notify = useNotification();
  const backPath = getAdminBackPath(location.state);
  const [read, setRead] = useState<ProfileRead | null>(null);
  const [asking, setAsking] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const reload = useCallback(async () => {
    setRead(await readOrganizationProfile(admin, orgId));
  }, [admin, orgId]);
  useEffect(() => {
    void Promise.resolve().then(reload);
  }, [reload]);

  const profile = read?.state === "ready" ? read.profile : null;
  const forest = useMemo(() => assembleOrgForest(profile?.nodes ?? []), [profile]);

  const back = (
    <Link className="admin-button" to={backPath}>
      Retour aux organisations
    </Link>
  );
  if (read === null) {
    return (
      <div className="admin-skeleton org-profile" aria-busy="true" aria-label="Chargement…">
        <div className="admin-skeleton__title" />
        {[0, 1, 2, 3].map((row) => (
          <div key={row} className="admin-skeleton__row" />
        ))}
      </div>
    );
  }
  if (profile === null) {
    return (
      <div className="org-profile">
        <p className="admin-error" role="alert">
          {read.state === "missing" ? "Organisation introuvable" : "Impossible de charger le profil de l'organisation"}
        </p>
        {back}
      </div>
    );
  }

  const { node } = profile;
  const ancestors = forestAncestors(forest, node.id);
  const remove = async () => {
    setDeleting(true);
    try {
      await admin.orgs.deleteOrganization(node.id);
      notify.showSuccessPopup("Organisation supprimée");
      void navigate(backPath);
    } catch {
      notify.showErrorPopup("Impossible de supprimer l'organisation");
      setDeleting(false);
      setAsking(false);
    }
  };

  return (
    <div className="org-profile">
      <header className="org-profile__head">
        {back}
        <Link className="admin-button" to={`/org/${encodeURIComponent(node.id)}/admin`}>
          Mode admin org
        </Link>
        <button type="button" className="admin-button admin-button--danger" onClick={() => setAsking(true)}>
          Supprimer
        </button>
      </header>
      {ancestors.length > 0 ? (
        <nav aria-label="Organisations parentes" className="org-breadcrumb">
          {ancestors.map((above) => (
            <span key={above.id}>
              <Link to={orgRecordPath(above.id)} state={location.state as unknown}>
                {above.name}
              </Link>
              {" › "}
            </span>
          ))}
          <span aria-current="page">{node.name}</span>
        </nav>
      ) : null}
      <OrganizationIdentity key={`${node.id}:${node.name}:${node.description ?? ""}`} profile={profile} forest={forest} admin={admin} onSaved={reload} />
      <OrganizationFigures profile={profile} forest={forest} />
      <OrganizationKinship profile={profile} forest={forest} />
      <OrganizationMembers profile={profile} admin={admin} onChanged={reload} />
      <OrganizationTemplates profile={profile} admin={admin} onChanged={reload} />
      <OrganizationMeetings profile={profile} />
      <AskDialog open={asking} title="Supprimer l'organisation" yesLabel="Supprimer" busy={deleting} onYes={() => void remove()} onNo={() => setAsking(false)}>
        <p>{`Supprimer définitivement ${node.name} et ses partages associés ?`}</p>
      </AskDialog>
    </div>
  );
}
