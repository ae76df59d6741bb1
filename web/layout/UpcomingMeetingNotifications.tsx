// Reminders of the user's upcoming meetings. Not built yet: shows nothing.
export default function UpcomingMeetingNotifications() {
  return null;
}
