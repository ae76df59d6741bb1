// The names users gave to a meeting's speakers: kept by the backend, and
// locally ("custom_speakers": meeting id → speaker id → name) with the count
// of each name given ("speaker_suggestions"), which the rename offers first.

import type { BackendApi } from "../shell/backendApi";
import { genericSpeakerLabel } from "./meetingDetailRules";

export const CUSTOM_SPEAKERS_KEY = "custom_speakers";
export const SPEAKER_SUGGESTIONS_KEY = "speaker_suggestions";

function readObject(key: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? "{}");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function customNamesOf(meetingId: string): Record<string, string> {
  const names = readObject(CUSTOM_SPEAKERS_KEY)[meetingId];
  return typeof names === "object" && names !== null ? (names as Record<string, string>) : {};
}

export function hasCustomSpeakerName(meetingId: string, speakerId: string): boolean {
  const name = customNamesOf(meetingId)[speakerId];
  return typeof name === "string" && name.trim() !== "";
}

export function speakerDisplayName(meetingId: string, speakerId: string): string {
  return hasCustomSpeakerName(meetingId, speakerId) ? (customNamesOf(meetingId)[speakerId] ?? speakerId) : genericSpeakerLabel(speakerId);
}

export function rememberSpeakerName(meetingId: string, speakerId: string, name: string): void {
  const suggestions = readObject(SPEAKER_SUGGESTIONS_KEY);
  const count = typeof suggestions[name] === "number" ? suggestions[name] : 0;
  suggestions[name] = count + 1;
  const custom = readObject(CUSTOM_SPEAKERS_KEY);
  custom[meetingId] = { ...customNamesOf(meetingId), [speakerId]: name };
  try {
    localStorage.setItem(SPEAKER_SUGGESTIONS_KEY, JSON.stringify(suggestions));
    localStorage.setItem(CUSTOM_SPEAKERS_KEY, JSON.stringify(custom));
  } catch {
    // A full storage only loses the local copy; the backend keeps the name.
  }
}

// The names most often given, most frequent first.
export function speakerSuggestions(): string[] {
  const suggestions = readObject(SPEAKER_SUGGESTIONS_KEY);
  return Object.keys(suggestions).sort((a, b) => Number(suggestions[b]) - Number(suggestions[a]));
}

export interface MeetingSpeaker {
  id: string;
  name: string;
}

const speakersPath = (meetingId: string) => `/meetings/${encodeURIComponent(meetingId)}/speakers`;

export function createSpeakerCalls(api: BackendApi) {
  async function loadMeetingSpeakers(meetingId: string): Promise<MeetingSpeaker[]> {
    try {
      const reply = await api.get<{ speakers?: { speaker_id?: string; custom_name?: string | null }[] }>(speakersPath(meetingId));
      const speakers = Array.isArray(reply?.speakers) ? reply.speakers : [];
      return speakers.filter((speaker) => typeof speaker.speaker_id === "string").map((speaker) => ({ id: speaker.speaker_id as string, name: speaker.custom_name || (speaker.speaker_id as string) }));
    } catch {
      return [];
    }
  }

  async function updateSpeakerName(meetingId: string, speakerId: string, name: string): Promise<void> {
    await api.post(speakersPath(meetingId), { speaker_id: speakerId, custom_name: name });
    rememberSpeakerName(meetingId, speakerId, name);
  }

  return { loadMeetingSpeakers, updateSpeakerName };
}
