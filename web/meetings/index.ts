export const loadMeetingsPage = () => import("./MeetingsPage");
