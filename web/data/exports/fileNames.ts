// The exported files' names. {date} is today's date in UTC, YYYY-MM-DD.

const today = (now: Date) => now.toISOString().slice(0, 10);
// Letters (French accented ones too) and digits stay, anything else is "_".
const ascii = (name: string) => name.replace(/[^A-Za-z0-9àâäéèêëïîôùûüçÀÂÄÉÈÊËÏÎÔÙÛÜÇ]/g, "_");

export const transcriptFileName = (meetingName: string, extension: string, now = new Date()): string => `Transcription_${ascii(meetingName)}_${today(now)}.${extension}`;

export const layoutSummaryFileName = (meetingName: string, extension: string, now = new Date()): string => `Compte_rendu_${ascii(meetingName)}_${today(now)}.${extension}`;

// The plain documents keep French letters, digits and spaces (each run of
// white space one "_"), cut to 50 characters.
export function plainSummaryFileName(meetingName: string, extension: string, now = new Date()): string {
  const kept = meetingName
    .replace(/[^A-Za-z0-9àâäéèêëïîôùûüçÀÂÄÉÈÊËÏÎÔÙÛÜÇ\s]/g, "")
    .replace(/\s+/g, "_")
    .slice(0, 50);
  return `${kept}_${today(now)}.${extension}`;
}
