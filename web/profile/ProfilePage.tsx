// The user's own account: who they are, a few figures about their meetings
// (from the data store, so they show at once on the last known lists), the
// name, the photo or the generated avatar, the share id, the contacts, and
// the sign-out.

import { useEffect, useMemo, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";

import { MAX_PROFILE_PICTURE_BYTES, profileService, shareService, useDataStore, type Contact, type UserProfile } from "../data";
import { getCachedImageUrl } from "../shell/imageCache";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { logoutUser } from "../shell/signOut";
import { setAvatarVariant } from "../ui/avatars";
import { formatNumber } from "../ui/format";
import { ProfileHeaderSkeleton, Skeleton } from "../ui/Skeleton";
import { AvatarVariantPicker, VantrelAvatar } from "../ui/VantrelAvatar";
import "./profile.css";
import {
  addContactFailure,
  deleteContactFailure,
  formatTotalDuration,
  lastActivity,
  longDateOr,
  nameToSave,
  profileFailure,
  shareIdAsTyped,
  shareIdToAdd,
  SHARE_ID_LENGTH,
  totalDurationSeconds,
  type Popup,
} from "./profileRules";
import { profileTexts as texts } from "./texts";

const SESSION_KEY = "vantrel_app_session";
const COPIED_MARK_MS = 2_000;

function usePopups() {
  const notifications = useNotification();
  return useMemo(
    () => ({
      show(popup: Popup | null) {
        if (!popup) return;
        if (popup.kind === "success") notifications.showSuccessPopup(popup.title, popup.text);
        else notifications.showErrorPopup(popup.title, popup.text);
      },
      success: (text: string) => notifications.showSuccessPopup(texts.success, text),
      error: (text: string) => notifications.showErrorPopup(texts.error, text),
    }),
    [notifications],
  );
}

type Popups = ReturnType<typeof usePopups>;

function Spinner() {
  return <span className="kit-spinner" aria-hidden="true" />;
}

// The photo through the image cache (the plain address when the cache
// fails), fading in once loaded.
function ProfilePicture({ address }: { address: string }) {
  const [shown, setShown] = useState<{ for: string; src: string } | null>(null);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    getCachedImageUrl(address).then(
      (src) => live && setShown({ for: address, src: src || address }),
      () => live && setShown({ for: address, src: address }),
    );
    return () => {
      live = false;
    };
  }, [address]);
  if (shown?.for !== address) return null;
  return <img src={shown.src} alt="" className={loaded ? "profile-picture profile-picture-loaded" : "profile-picture"} onLoad={() => setLoaded(true)} />;
}

function PhotoButton({ profile, onProfile, popups }: { profile: UserProfile; onProfile: (p: UserProfile) => void; popups: Popups }) {
  const chooser = useRef<HTMLInputElement>(null);
  const [uploading, setUploading] = useState(false);
  const picture = profile.profile_picture_url?.trim() ? profile.profile_picture_url : null;

  function chosen(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    if (file.size > MAX_PROFILE_PICTURE_BYTES) {
      popups.error(texts.photoTooLarge);
      return;
    }
    setUploading(true);
    profileService
      .uploadProfilePicture(file)
      .then(
        (updated) => {
          onProfile(updated);
          popups.success(texts.photoUpdated);
        },
        (failure: unknown) => popups.show(profileFailure(failure, texts.photoFailed)),
      )
      .finally(() => setUploading(false));
  }

  return (
    <>
      <button type="button" className="profile-photo" title={texts.changePhoto} aria-label={texts.changePhoto} aria-busy={uploading} onClick={() => chooser.current?.click()}>
        {picture ? (
          <ProfilePicture address={picture} />
        ) : (
          <VantrelAvatar size={128} userId={profile.id ?? null} seed={profile.email || (profile.id !== undefined ? String(profile.id) : "") || profile.full_name || "vantrel"} />
        )}
        {uploading ? (
          <span className="profile-photo-busy">
            <Spinner />
          </span>
        ) : null}
      </button>
      <input ref={chooser} type="file" accept="image/*" hidden onChange={chosen} data-testid="profile-photo-file" />
    </>
  );
}

function NameEditor({ profile, onProfile, popups }: { profile: UserProfile; onProfile: (p: UserProfile) => void; popups: Popups }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const [saving, setSaving] = useState(false);
  const shown = profile.full_name || texts.defaultName;

  const open = () => {
    setDraft(profile.full_name ?? "");
    setEditing(true);
  };
  const cancel = () => {
    setDraft(profile.full_name ?? "");
    setEditing(false);
  };
  function save() {
    if (saving) return;
    const name = nameToSave(draft, profile.full_name);
    if (name === null) {
      setEditing(false);
      return;
    }
    setSaving(true);
    profileService
      .updateUserProfile({ full_name: name })
      .then(
        (updated) => {
          onProfile(updated);
          setEditing(false);
          popups.success(texts.nameUpdated);
        },
        (failure: unknown) => popups.show(profileFailure(failure, texts.nameFailed)),
      )
      .finally(() => setSaving(false));
  }
  function keyed(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") save();
    else if (event.key === "Escape") cancel();
  }

  if (!editing) {
    return (
      <h1 className="profile-name">
        <button type="button" title={texts.editName} onClick={open}>
          {shown}
        </button>
      </h1>
    );
  }
  return (
    <div className="profile-name-editor">
      <input aria-label={texts.nameField} value={draft} onChange={(event) => setDraft(event.target.value)} onKeyDown={keyed} autoFocus disabled={saving} />
      <button type="button" title={texts.saveName} aria-label={texts.saveName} onClick={save} disabled={saving}>
        {saving ? <Spinner /> : "✓"}
      </button>
      <button type="button" title={texts.cancelName} aria-label={texts.cancelName} onClick={cancel} disabled={saving}>
        ✕
      </button>
    </div>
  );
}

function SharePill({ shareId, popups }: { shareId: string; popups: Popups }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), COPIED_MARK_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <p className="profile-share">
      <span className="profile-share-label">{texts.shareId}</span>
      <code className="profile-share-id">{shareId}</code>
      <button
        type="button"
        title={texts.copyId}
        aria-label={texts.copyId}
        onClick={() =>
          void navigator.clipboard.writeText(shareId).then(
            () => {
              setCopied(true);
              popups.show({ kind: "success", title: texts.copied, text: texts.copiedBody });
            },
            () => undefined,
          )
        }
      >
        {copied ? "✓" : "⧉"}
      </button>
    </p>
  );
}

function ContactPicture({ contact }: { contact: Contact }) {
  const picture = typeof contact.contact_profile_picture === "string" && contact.contact_profile_picture.trim() ? contact.contact_profile_picture : null;
  const [failed, setFailed] = useState<string | null>(null);
  if (picture && failed !== picture) {
    return (
      <span className="avatar profile-contact-picture">
        <img src={picture} alt="" className="avatar-picture" onError={() => setFailed(picture)} />
      </span>
    );
  }
  const variant = typeof contact.contact_avatar_variant === "string" ? contact.contact_avatar_variant : null;
  return <VantrelAvatar size={40} userId={contact.contact_user_id ?? null} name={contact.contact_name ?? null} variant={variant} alt="" />;
}

function Contacts({ popups }: { popups: Popups }) {
  const contacts = useDataStore((state) => state.contacts);
  const [entryOpen, setEntryOpen] = useState(false);
  const [draft, setDraft] = useState("");
  const [adding, setAdding] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);

  const refresh = async () => {
    const store = useDataStore.getState();
    store.invalidateContacts();
    await store.fetchContacts(true);
  };

  async function add() {
    if (adding) return;
    const shareId = shareIdToAdd(draft);
    if (shareId === null) {
      popups.error(texts.contacts.wrongLength);
      return;
    }
    setAdding(true);
    try {
      await shareService.addContact(shareId);
      await refresh();
      popups.success(texts.contacts.added);
      setDraft("");
      setEntryOpen(false);
    } catch (failure) {
      popups.show(addContactFailure(failure));
    } finally {
      setAdding(false);
    }
  }

  async function remove(contactId: string) {
    setDeleting(contactId);
    try {
      await shareService.deleteContact(contactId);
      await refresh();
      popups.success(texts.contacts.removed);
    } catch (failure) {
      popups.show(deleteContactFailure(failure));
    } finally {
      setDeleting(null);
    }
  }

  function keyed(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") void add();
    else if (event.key === "Escape") {
      setDraft("");
      setEntryOpen(false);
    }
  }

  return (
    <section className="profile-card" aria-labelledby="profile-contacts-title">
      <div className="profile-card-head">
        <h2 id="profile-contacts-title">{texts.contacts.title}</h2>
        <button type="button" className="profile-icon-button" title={texts.contacts.add} aria-label={texts.contacts.add} aria-expanded={entryOpen} onClick={() => setEntryOpen((open) => !open)}>
          +
        </button>
      </div>
      {entryOpen ? (
        <div className="profile-contact-entry">
          <input
            aria-label={texts.contacts.field}
            placeholder={texts.contacts.placeholder}
            maxLength={SHARE_ID_LENGTH}
            value={draft}
            onChange={(event) => setDraft(shareIdAsTyped(event.target.value))}
            onKeyDown={keyed}
            autoFocus
          />
          <button type="button" onClick={() => void add()} disabled={draft.length !== SHARE_ID_LENGTH || adding}>
            {adding ? <Spinner /> : null}
            {texts.contacts.confirmAdd}
          </button>
        </div>
      ) : null}
      {contacts.length === 0 ? (
        <div className="profile-contacts-empty">
          <p>{texts.contacts.empty}</p>
          <p>{texts.contacts.emptyHint}</p>
        </div>
      ) : (
        <ul className="profile-contacts">
          {contacts.map((contact) => {
            const contactId = contact.contact_user_id ?? contact.id;
            return (
              <li key={contactId} className="profile-contact">
                <ContactPicture contact={contact} />
                <div className="profile-contact-text">
                  <span className="profile-contact-name">{contact.contact_name}</span>
                  {contact.contact_email ? <span className="profile-contact-email">{contact.contact_email}</span> : null}
                </div>
                <button
                  type="button"
                  className="profile-icon-button"
                  title={texts.contacts.remove}
                  aria-label={texts.contacts.remove}
                  disabled={deleting === contactId}
                  onClick={() => void remove(contactId)}
                >
                  {deleting === contactId ? <Spinner /> : "×"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function Figures() {
  const meetings = useDataStore((state) => state.meetings);
  const contactCount = useDataStore((state) => state.contacts.length);
  const figures = useMemo(
    () => [
      { label: texts.figures.meetings, value: formatNumber(meetings.length) },
      { label: texts.figures.totalDuration, value: formatTotalDuration(totalDurationSeconds(meetings)) },
      { label: texts.figures.contacts, value: formatNumber(contactCount) },
      { label: texts.figures.lastActivity, value: lastActivity(meetings) },
    ],
    [meetings, contactCount],
  );
  return (
    <dl className="profile-figures">
      {figures.map((figure) => (
        <div key={figure.label} className="profile-figure">
          <dt>{figure.label}</dt>
          <dd>{figure.value}</dd>
        </div>
      ))}
    </dl>
  );
}

async function signOut(): Promise<void> {
  await logoutUser();
  try {
    sessionStorage.removeItem(SESSION_KEY);
  } catch {
    // nothing kept
  }
  window.location.replace("/auth");
}

export default function ProfilePage() {
  const popups = usePopups();
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [shareId, setShareId] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    void Promise.allSettled([profileService.getUserProfile(), shareService.getShareId()]).then(([read, share]) => {
      if (!live) return;
      if (read.status === "fulfilled") {
        setProfile(read.value);
        if (read.value.id !== undefined && read.value.id !== null && read.value.avatar_variant) setAvatarVariant(read.value.id, read.value.avatar_variant);
      }
      if (share.status === "fulfilled") setShareId(share.value.share_id);
      const failure = read.status === "rejected" ? (read.reason as unknown) : share.status === "rejected" ? (share.reason as unknown) : undefined;
      if (failure !== undefined) {
        pageLogger.error(texts.loadFailedLog, failure);
        popups.show(profileFailure(failure, texts.loadFailed));
      }
      setLoading(false);
    });
    const store = useDataStore.getState();
    void store.fetchMeetings();
    void store.fetchContacts();
    return () => {
      live = false;
    };
  }, [popups]);

  return (
    <main className="profile-page">
      <section className="profile-card profile-header" aria-label={texts.title}>
        {profile ? (
          <>
            <PhotoButton profile={profile} onProfile={setProfile} popups={popups} />
            {!profile.profile_picture_url?.trim() && profile.id !== undefined && profile.id !== null ? (
              <div className="profile-avatar-styles">
                <p>{texts.chooseAvatarStyle}</p>
                <AvatarVariantPicker userId={profile.id} name={profile.full_name ?? null} onSelect={(variant) => void profileService.updateAvatarVariant(variant).catch(() => undefined)} />
              </div>
            ) : null}
            <NameEditor profile={profile} onProfile={setProfile} popups={popups} />
            {profile.email ? <p className="profile-email">{profile.email}</p> : null}
            {shareId ? <SharePill shareId={shareId} popups={popups} /> : null}
          </>
        ) : loading ? (
          <ProfileHeaderSkeleton />
        ) : (
          <h1 className="profile-name">{texts.defaultName}</h1>
        )}
      </section>
      <Figures />
      <Contacts popups={popups} />
      <section className="profile-card" aria-labelledby="profile-account-title">
        <h2 id="profile-account-title">{texts.account.title}</h2>
        {profile ? (
          <dl className="profile-account">
            <dt>{texts.account.email}</dt>
            <dd>{profile.email}</dd>
            <dt>{texts.account.memberSince}</dt>
            <dd>{longDateOr(profile.created_at, texts.account.unknown)}</dd>
          </dl>
        ) : (
          <Skeleton width="60%" />
        )}
      </section>
      <button type="button" className="profile-sign-out" onClick={() => void signOut()}>
        {texts.signOut}
      </button>
    </main>
  );
}
