export const KNOWN_EXTENSIONS: string[];
export function distFaults(dist: string): string[];
