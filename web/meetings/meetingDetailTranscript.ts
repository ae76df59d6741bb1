// A transcript reply read into entries: the utterances when there are
// some, else the first transcript member in any of the forms the backend
// sends, with the speakers' names mapped through the meeting's speakers.

import type { TranscriptEntry } from "../ui/transcript";
import { parseTranscriptText } from "../ui/transcript";
import type { MeetingSpeaker } from "./speakerNames";

type JsonRecord = Record<string, unknown>;

const TEXT_MEMBERS = ["transcript", "transcription", "transcript_text", "transcription_text", "content", "text"] as const;

interface NameMaps {
  idOfName: Map<string, string>;
  nameOfId: Map<string, string>;
}

function nameMaps(speakers: readonly MeetingSpeaker[]): NameMaps {
  const idOfName = new Map<string, string>();
  const nameOfId = new Map<string, string>();
  for (const speaker of speakers) {
    idOfName.set(speaker.name, speaker.id);
    nameOfId.set(speaker.id, speaker.name);
    if (speaker.id.length <= 2 && !speaker.id.startsWith("speaker_")) nameOfId.set(`Speaker ${speaker.id}`, speaker.name);
  }
  return { idOfName, nameOfId };
}

function asEntries(value: unknown): TranscriptEntry[] {
  if (Array.isArray(value)) {
    return value
      .filter((item): item is JsonRecord => typeof item === "object" && item !== null)
      .map((item) => {
        const speaker = typeof item.speaker === "string" ? item.speaker : "";
        const entry: TranscriptEntry = {
          speakerId: typeof item.speakerId === "string" ? item.speakerId : speaker,
          speaker,
          text: typeof item.text === "string" ? item.text : "",
        };
        if (typeof item.timestamp === "string") entry.timestamp = item.timestamp;
        return entry;
      });
  }
  if (typeof value !== "string") return [];
  if (value.trimStart().startsWith("[")) {
    try {
      const list: unknown = JSON.parse(value);
      if (Array.isArray(list)) return asEntries(list);
    } catch {
      // Read as plain text below.
    }
  }
  return parseTranscriptText(value);
}

export function entriesOfReply(reply: JsonRecord, speakers: readonly MeetingSpeaker[]): TranscriptEntry[] {
  const { idOfName, nameOfId } = nameMaps(speakers);
  const mapped = (id: string) => nameOfId.get(id) ?? nameOfId.get(`Speaker ${id}`) ?? id;
  const utterances = Array.isArray(reply.utterances) ? (reply.utterances as JsonRecord[]) : [];
  if (utterances.length > 0) {
    return utterances.map((utterance) => {
      const id = typeof utterance.speaker === "string" && utterance.speaker !== "" ? utterance.speaker : "speaker_0";
      return { speakerId: id, speaker: mapped(id), text: typeof utterance.text === "string" ? utterance.text : "" };
    });
  }
  const member = TEXT_MEMBERS.find((name) => reply[name] !== undefined && reply[name] !== null && reply[name] !== "");
  if (!member) return [];
  return asEntries(reply[member]).map((entry) => {
    const speaker = mapped(entry.speaker);
    return { ...entry, speaker, speakerId: idOfName.get(speaker) ?? speaker.replace(/^Speaker /, "") };
  });
}
