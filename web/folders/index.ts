// The folders page; the folder forms' colour and icon choices, shared with the
// organisation folders; the folder counts a share's summary shows.
export const loadFoldersPage = () => import("./FoldersPage");
export { FolderLookFields, type FolderLook, type FolderLookClasses } from "./FolderLookFields";
export { meetingCountLabel, subFolderCountLabel } from "./folderLabels";
