import { expect, it } from "vitest";

import { normalizeTranscriptionProvider, transcriptionProviderBadgeClass, transcriptionProviderLabel, transcriptionProviderShortLabel } from "../../ui/transcriptionProviders";

it.each([
  ["assemblyai", "assemblyai", "AssemblyAI", "AssemblyAI", "blue"],
  ["ovh_whisper", "ovh_whisper", "OVH Whisper", "OVH Whisper", "purple"],
  ["voxtral", "voxtral", "Voxtral (Mistral AI)", "Voxtral", "amber"],
  ["tessaro", "tessaro", "Tessaro", "Tessaro", "teal"],
  ["deepgram", "assemblyai", "deepgram", "deepgram", "slate"],
  ["", "assemblyai", "AssemblyAI", "AssemblyAI", "slate"],
  [null, "assemblyai", "AssemblyAI", "AssemblyAI", "slate"],
  ["toString", "assemblyai", "toString", "toString", "slate"],
])("the engine %j: normalised %s, labelled %s / %s, on a %s badge", (id, normal, label, short, colour) => {
  expect(normalizeTranscriptionProvider(id)).toBe(normal);
  expect(transcriptionProviderLabel(id)).toBe(label);
  expect(transcriptionProviderShortLabel(id)).toBe(short);
  expect(transcriptionProviderBadgeClass(id)).toContain(`provider-badge-${colour}`);
});
