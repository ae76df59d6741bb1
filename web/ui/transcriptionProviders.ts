// The transcription engines the backend may name on a meeting: their labels
// and the colour of their badge. An engine the page does not know is shown
// under its own id, on a slate badge.

export type TranscriptionProvider = "assemblyai" | "ovh_whisper" | "voxtral" | "tessaro";

interface ProviderInfo {
  label: string;
  shortLabel: string;
  badgeClass: string;
}

const PROVIDERS: Record<TranscriptionProvider, ProviderInfo> = {
  assemblyai: { label: "AssemblyAI", shortLabel: "AssemblyAI", badgeClass: "provider-badge provider-badge-blue" },
  ovh_whisper: { label: "OVH Whisper", shortLabel: "OVH Whisper", badgeClass: "provider-badge provider-badge-purple" },
  voxtral: { label: "Voxtral (Mistral AI)", shortLabel: "Voxtral", badgeClass: "provider-badge provider-badge-amber" },
  tessaro: { label: "Tessaro", shortLabel: "Tessaro", badgeClass: "provider-badge provider-badge-teal" },
};

const UNKNOWN_BADGE = "provider-badge provider-badge-slate";

const known = (id: string | null | undefined): ProviderInfo | undefined => (id && Object.hasOwn(PROVIDERS, id) ? PROVIDERS[id as TranscriptionProvider] : undefined);

export function normalizeTranscriptionProvider(id: string | null | undefined): TranscriptionProvider {
  return id === "ovh_whisper" || id === "voxtral" || id === "tessaro" ? id : "assemblyai";
}

export function transcriptionProviderLabel(id: string | null | undefined): string {
  return known(id)?.label ?? (id || PROVIDERS.assemblyai.label);
}

export function transcriptionProviderShortLabel(id: string | null | undefined): string {
  return known(id)?.shortLabel ?? (id || PROVIDERS.assemblyai.shortLabel);
}

export function transcriptionProviderBadgeClass(id: string | null | undefined): string {
  return known(id)?.badgeClass ?? UNKNOWN_BADGE;
}
