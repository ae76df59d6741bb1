// The first visit's guided tour of the sidebar.
export interface WelcomeTourProps {
  userId: number | string | null;
  enabled: boolean;
}

export default function WelcomeTour({ userId, enabled }: WelcomeTourProps) {
  if (!enabled || userId === null) return null;
  return null;
}
