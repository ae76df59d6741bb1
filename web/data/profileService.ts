// The client of the backend's "/profile/…" endpoints: the user's own
// account, as every page reads it. Each profile the backend returns is
// normalised (its picture address made absolute and versioned); the last one
// read with success is kept in local storage, so that a start without the
// backend still shows who the user is.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";
import { bustProfilePictureCache, formatImageUrl } from "../shell/imageUrls";
import { pageLogger } from "../shell/pageLogger";

export const PERSONA_CODES = ["cabinet", "collectivite", "entreprise", "independant"] as const;
export type PersonaCode = (typeof PERSONA_CODES)[number];
export const PLATFORM_CHOICES = ["desktop", "mobile", "webapp"] as const;
export type PlatformChoice = (typeof PLATFORM_CHOICES)[number];

export const CACHED_PROFILE_KEY = "vantrel.cachedProfile";
// The largest photo the page sends: 5 MiB.
export const MAX_PROFILE_PICTURE_BYTES = 5 * 1024 * 1024;

export interface UserProfile {
  id?: string | number;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  avatar_variant?: string | null;
  created_at?: string | null;
  persona?: string | null;
  platform_choice?: string | null;
  status?: string | null;
  activity_sector?: string | null;
  [field: string]: unknown;
}

export interface OnboardingStatus {
  onboarding_completed: boolean;
}

// The dictionary's words: the user's own ({words}), or the organisation's
// ({words, count, read_only}).
export interface ContextBiasWords {
  words?: string[];
  count?: number;
  read_only?: boolean;
}

export function normalizeProfile(profile: UserProfile): UserProfile {
  const picture = formatImageUrl(profile.profile_picture_url);
  return picture === null ? { ...profile } : { ...profile, profile_picture_url: picture };
}

export function getCachedUserProfile(storage: Pick<Storage, "getItem"> = localStorage): UserProfile | null {
  try {
    const text = storage.getItem(CACHED_PROFILE_KEY);
    if (!text) return null;
    const value = JSON.parse(text) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as UserProfile) : null;
  } catch {
    return null;
  }
}

function cacheProfile(profile: UserProfile, storage: Pick<Storage, "setItem">): void {
  try {
    storage.setItem(CACHED_PROFILE_KEY, JSON.stringify(profile));
  } catch {
    // the cache is a convenience
  }
}

export function createProfileService(api: BackendApi, storage: Pick<Storage, "getItem" | "setItem"> = localStorage) {
  const update = async (body: object): Promise<UserProfile> => normalizeProfile(await api.put<UserProfile>("/profile/update", body));

  return {
    async getUserProfile(): Promise<UserProfile> {
      try {
        const profile = normalizeProfile(await api.get<UserProfile>("/profile/me"));
        cacheProfile(profile, storage);
        return profile;
      } catch (error) {
        const cached = getCachedUserProfile(storage);
        if (cached) return cached;
        throw error;
      }
    },

    getCachedUserProfile: (): UserProfile | null => getCachedUserProfile(storage),

    updateUserProfile: (changes: { full_name?: unknown }): Promise<UserProfile> => update(typeof changes.full_name === "string" ? { full_name: changes.full_name } : {}),

    updateAvatarVariant: (variant: string): Promise<UserProfile> => update({ avatar_variant: variant }),

    setUserPersona: (persona: PersonaCode): Promise<UserProfile> => update({ persona }),

    setUserPlatformChoice: (choice: PlatformChoice): Promise<UserProfile> => update({ platform_choice: choice }),

    // One of the profile's other choices, the backend's reply as it comes.
    updateProfileChoice: (field: string, value: string): Promise<UserProfile> => api.put<UserProfile>("/profile/update", { [field]: value }),

    async uploadProfilePicture(file: File): Promise<UserProfile> {
      pageLogger.debug(`Préparation de l'upload de l'image: ${file.name}, taille: ${file.size} bytes, type: ${file.type}`);
      const form = new FormData();
      form.append("file", file);
      const profile = await api.post<UserProfile>("/profile/upload-picture", form, true);
      bustProfilePictureCache();
      return normalizeProfile(profile);
    },

    saveOnboardingQuestionnaire: async (answers: object): Promise<UserProfile> => normalizeProfile(await api.put<UserProfile>("/profile/onboarding-questionnaire", answers)),

    getOnboardingStatus: (): Promise<OnboardingStatus> => api.get<OnboardingStatus>("/profile/onboarding-status"),

    changePassword: (current: string, next: string): Promise<unknown> => api.put("/profile/change-password", { current_password: current, new_password: next }),

    getContextBiasWords: (): Promise<ContextBiasWords> => api.get<ContextBiasWords>("/profile/context-bias-words"),

    // Always the whole own list.
    updateContextBiasWords: (words: readonly string[]): Promise<unknown> => api.put("/profile/context-bias-words", { words }),

    getOrgContextBiasWords: (): Promise<ContextBiasWords> => api.get<ContextBiasWords>("/profile/context-bias-words/org"),
  };
}

export type ProfileService = ReturnType<typeof createProfileService>;

// The three calls the dictionary page makes.
export type ContextBiasWordsService = Pick<ProfileService, "getContextBiasWords" | "updateContextBiasWords" | "getOrgContextBiasWords">;

export const profileService: ProfileService = createProfileService(backendApi);
