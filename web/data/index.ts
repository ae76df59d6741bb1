// The page's shared data: the client store and the services over the backend.
export {};
export * from "./meeting";
export * from "./meetingsService";
export { meetingsTexts } from "./meetingsTexts";
