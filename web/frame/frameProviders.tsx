// Page-wide providers the frame wraps every page in.

// The detail of a suggested action, opened from any page.
export { SuggestionDetailModalProvider } from "../suggestions";

// The end of an outside application's connection, whichever page it lands on.
export { OAuthFinalizationProvider } from "../connections";
