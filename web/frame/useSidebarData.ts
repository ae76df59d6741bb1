// What the sidebar shows of the signed-in user: the profile (with the
// session's user standing in when it cannot be read) and its picture, and
// whether a connected application's token expired. Each answer is kept
// with the user (or address) it was read for, so that another user's
// answer never shows.

import { useEffect, useState } from "react";

import { profileService, type UserProfile } from "../data";
import { getCachedImageUrl } from "../shell/imageCache";
import { pageLogger } from "../shell/pageLogger";
import type { CurrentUser } from "../shell/routeContext";
import { setAvatarVariant } from "../ui/avatars";
import { hasExpiredConnection } from "./sidebarRules";
import { getConnections } from "./sidebarSources";
import { frameTexts } from "./texts";

export const EXPIRY_CHECK_MS = 60_000;

export interface SidebarData {
  profile: UserProfile | null;
  picture: string | null;
  expiredConnection: boolean;
}

interface Kept<K, V> {
  key: K;
  value: V;
}

function substituteProfile(user: CurrentUser, picture: string | null | undefined): UserProfile {
  return {
    id: user.id,
    email: user.username,
    full_name: user.name ?? "",
    profile_picture_url: picture ?? null,
    created_at: new Date().toISOString(),
  };
}

export function useSidebarData(user: CurrentUser | null): SidebarData {
  const userId = user?.id ?? null;
  const [profileKept, setProfile] = useState<Kept<string | number, UserProfile> | null>(null);
  const [pictureKept, setPicture] = useState<Kept<string, string> | null>(null);
  const [expiredKept, setExpired] = useState<Kept<string | number, boolean> | null>(null);
  const profile = profileKept !== null && profileKept.key === userId ? profileKept.value : null;

  useEffect(() => {
    if (userId === null || !user) return undefined;
    let live = true;
    const keep = (update: (held: UserProfile | null) => UserProfile) => setProfile((kept) => ({ key: userId, value: update(kept?.key === userId ? kept.value : null) }));
    profileService.getUserProfile().then(
      (reply) => {
        if (!live) return;
        if (reply.id !== undefined && reply.id !== null && reply.avatar_variant) setAvatarVariant(reply.id, reply.avatar_variant);
        keep((held) => ({ ...reply, profile_picture_url: reply.profile_picture_url || held?.profile_picture_url || null }));
      },
      (error: unknown) => {
        pageLogger.error(frameTexts.sidebar.profileLoadFailedLog, error);
        if (!live) return;
        keep((held) => held ?? substituteProfile(user, profileService.getCachedUserProfile()?.profile_picture_url));
      },
    );
    return () => {
      live = false;
    };
    // The profile is read again when the user changes, not at each refresh of the same user.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);

  const address = profile?.profile_picture_url ?? null;
  useEffect(() => {
    if (!address) return undefined;
    let live = true;
    getCachedImageUrl(address).then(
      (cached) => live && setPicture({ key: address, value: cached }),
      () => live && setPicture({ key: address, value: address }),
    );
    return () => {
      live = false;
    };
  }, [address]);

  useEffect(() => {
    if (userId === null) return undefined;
    let live = true;
    const check = () =>
      getConnections(userId).then(
        (entries) => live && setExpired({ key: userId, value: hasExpiredConnection(entries) }),
        () => undefined,
      );
    void check();
    const timer = setInterval(() => void check(), EXPIRY_CHECK_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [userId]);

  return {
    profile,
    picture: address !== null && pictureKept?.key === address ? pictureKept.value : null,
    expiredConnection: userId !== null && expiredKept?.key === userId ? expiredKept.value : false,
  };
}
