// The frame of every signed-in page: the session gate first, then the
// sidebar, the notices above the page, the page itself with the layout
// context, the settings overlay, and the frame's own duties (the floating
// pill's buttons, the recording's synchronisation, the upload guard, the
// offline cache's size check).

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";

import { getCachedUserProfile, profileService } from "../data";
import { completeOnboarding, OnboardingQuestionnaire, useOnboardingQuestionnaire, type OnboardingAnswers } from "../onboarding";
import { loadRecordingSync, loadRecordingUiOverlays, useRecordingUiStore, type AutoSynthesisPopups } from "../recording";
import { SettingsModalProvider, SettingsOverlay } from "../settings";
import { exchangeOAuthCode, getUserProfile } from "../shell/authService";
import { verifyTokenValidity } from "../shell/backend";
import { isOffline } from "../shell/backendApi";
import { useNarrowWindowRule } from "../shell/narrowWindow";
import { pageLogger } from "../shell/pageLogger";
import { getSessionToken } from "../shell/session";
import type { CurrentUser, LayoutContext } from "../shell/routeContext";
import { showToast } from "../shell/toasts";
import { useServerEvents } from "../shell/useServerEvents";
import { useSuggestionBadges } from "../suggestions";
import AppSidebar from "./AppSidebar";
import DesktopEventNotices from "./DesktopEventNotices";
import DiskHealthBanner from "./DiskHealthBanner";
import "./frame.css";
import { MOBILE_QUERY, SMALL_SCREEN_QUERY, TABLET_QUERY, useCacheSizeCheck, useFloatingPillBridge, useLeaveQuestionWhileUploading, useMediaQuery, useResetOnboarding } from "./frameHooks";
import { OAuthFinalizationProvider, SuggestionDetailModalProvider } from "./frameProviders";
import MicErrorBanner from "./MicErrorBanner";
import NoticeStack, { type NoticeSlot } from "./NoticeStack";
import OfflineBanner from "./OfflineBanner";
import RecordingBanner from "./RecordingBanner";
import { runSessionGate } from "./sessionGate";
import { frameTexts } from "./texts";
import UpcomingMeetingNotifications from "./UpcomingMeetingNotifications";
import UpdateBanner from "./UpdateBanner";
import UploadGuardDialog from "./UploadGuardDialog";
import { isWelcomeTourEnabled } from "./useWelcomeTour";
import WelcomeTour from "./WelcomeTour";

const RecordingSync = lazy(loadRecordingSync);
const RecordingUiOverlays = lazy(loadRecordingUiOverlays);

// The automatic summary's pop-ups.
const summaryPopups: AutoSynthesisPopups = {
  showSuccessPopup: (title, text) => void showToast("success", title, text),
  showErrorPopup: (title, text) => void showToast("error", title, text),
};

// Each server event, handed to the page's parts as a window event.
const SERVER_EVENT = "vantrel:server-event";

// The sidebar's count of waiting suggestions is read again this often.
export const SUGGESTION_BADGES_MS = 45_000;

const NOTICE_SLOTS: NoticeSlot[] = [
  { id: "recording", priority: 0, element: <RecordingBanner /> },
  { id: "offline", priority: 5, element: <OfflineBanner /> },
  { id: "disk-health", priority: 8, element: <DiskHealthBanner /> },
  { id: "mic-error", priority: 10, element: <MicErrorBanner /> },
  { id: "update", priority: 20, element: <UpdateBanner /> },
];

function cachedUser(): CurrentUser | null {
  const cached = getCachedUserProfile();
  return cached && cached.id !== undefined && cached.id !== null ? (cached as CurrentUser) : null;
}

// The session gate, again at every change of location.
function useSessionGate(): { user: CurrentUser | null; loading: boolean; updateUser: (fields: Partial<CurrentUser>) => void } {
  const location = useLocation();
  const navigate = useNavigate();
  const [user, setUser] = useState<CurrentUser | null>(null);
  const [loading, setLoading] = useState(true);
  // Sent to the sign-in page: the frame is not drawn on the way out.
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    let current = true;
    void runSessionGate(location.search, {
      exchangeCode: exchangeOAuthCode,
      readUser: () => getUserProfile<CurrentUser>(),
      verify: verifyTokenValidity,
      hasToken: () => getSessionToken() !== null,
      drawn: () => !loading,
      cachedUser,
      keepUser: setUser,
      endLoading: () => setLoading(false),
      navigate: ({ to, error }) => {
        if (to === "/auth") setLeaving(true);
        void navigate(to, { replace: true, state: error === undefined ? undefined : { error } });
      },
      stripQuery: () => void navigate(location.pathname, { replace: true }),
      logError: (message, error) => pageLogger.error(message, error),
      logWarning: (message) => pageLogger.warn(message),
      offline: isOffline,
      current: () => current,
    });
    return () => {
      current = false;
    };
    // The gate follows the location itself (each navigation has its own key).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.key]);

  const updateUser = useCallback((fields: Partial<CurrentUser>) => setUser((held) => (held ? { ...held, ...fields } : held)), []);
  return { user, loading: loading || leaving, updateUser };
}

function Frame({ user, updateUser }: { user: CurrentUser | null; updateUser: (fields: Partial<CurrentUser>) => void }) {
  const location = useLocation();
  const navigate = useNavigate();
  const isMobile = useMediaQuery(MOBILE_QUERY);
  const isTablet = useMediaQuery(TABLET_QUERY);
  const isSmallScreen = useMediaQuery(SMALL_SCREEN_QUERY);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [isUploading, setIsUploading] = useState(false);
  const [uploadDialog, setUploadDialog] = useState(false);
  const content = useRef<HTMLElement>(null);
  const userId = user?.id ?? null;
  const pendingPillAction = useRecordingUiStore((state) => state.pendingPillAction);

  useFloatingPillBridge();
  useLeaveQuestionWhileUploading(isUploading);
  useCacheSizeCheck(userId);

  const suggestionBadges = useSuggestionBadges(userId !== null);
  const refreshBadges = suggestionBadges.refresh;
  useEffect(() => {
    if (userId === null) return undefined;
    const timer = setInterval(refreshBadges, SUGGESTION_BADGES_MS);
    return () => clearInterval(timer);
  }, [userId, refreshBadges]);

  useEffect(() => {
    content.current?.scrollTo({ top: 0 });
  }, [location.pathname]);

  const onToggleSidebar = useCallback(() => setSidebarOpen((open) => !open), []);
  const context = useMemo<LayoutContext>(
    () => ({ currentUser: user, isUploading, setIsUploading, isMobile, isTablet, isSmallScreen, onToggleSidebar }),
    [user, isUploading, isMobile, isTablet, isSmallScreen, onToggleSidebar],
  );

  const guardedNavigate = useCallback(
    (route: string) => {
      if (isUploading) setUploadDialog(true);
      else void navigate(route);
    },
    [isUploading, navigate],
  );
  const closeUploadDialog = useCallback(() => setUploadDialog(false), []);
  const onboarding = useOnboardingQuestionnaire(userId);
  const { completeQuestionnaire } = onboarding;
  // The answers are saved; the questionnaire is completed here even when the save fails.
  const finishQuestionnaire = useCallback(
    (answers: OnboardingAnswers) => {
      void completeOnboarding(answers, {
        saveOnboardingQuestionnaire: (body) => profileService.saveOnboardingQuestionnaire(body),
        setUserPlatformChoice: (choice) => profileService.setUserPlatformChoice(choice),
        markCompleted: completeQuestionnaire,
      }).then((fields) => {
        if (fields) updateUser({ persona: fields.persona, platform_choice: fields.platform_choice });
      });
    },
    [completeQuestionnaire, updateUser],
  );

  const tourEnabled = isWelcomeTourEnabled(!onboarding.isLoading && onboarding.isCompleted, user, isMobile);

  return (
    <OAuthFinalizationProvider clientId={userId}>
      {/* The pill's request still waiting for the recording page shows on the frame. */}
      <div className="frame" data-pill-action={pendingPillAction ?? undefined}>
        <AppSidebar
          user={user}
          suggestionCounts={suggestionBadges.counts}
          path={location.pathname}
          open={sidebarOpen}
          setOpen={setSidebarOpen}
          isSmallScreen={isSmallScreen}
          navigate={guardedNavigate}
        />
        <div className="frame-content-shell">
          <NoticeStack slots={NOTICE_SLOTS} />
          <DesktopEventNotices />
          <main ref={content} className="frame-content">
            <Outlet context={context} />
          </main>
        </div>
      </div>
      <SettingsOverlay />
      <UploadGuardDialog open={uploadDialog} onClose={closeUploadDialog} />
      <UpcomingMeetingNotifications signedIn={userId !== null} />
      <OnboardingQuestionnaire isOpen={userId !== null && onboarding.showQuestionnaire} onComplete={finishQuestionnaire} />
      <WelcomeTour userId={userId} enabled={tourEnabled} />
      <Suspense fallback={null}>
        <RecordingUiOverlays />
      </Suspense>
      <Suspense fallback={null}>
        <RecordingSync popups={userId !== null ? summaryPopups : null} />
      </Suspense>
    </OAuthFinalizationProvider>
  );
}

function Gated() {
  const { user, loading, updateUser } = useSessionGate();
  useNarrowWindowRule();
  useResetOnboarding();
  useServerEvents((event) => window.dispatchEvent(new CustomEvent(SERVER_EVENT, { detail: event })));
  if (loading) return <div className="frame-loading">{frameTexts.loading}</div>;
  return <Frame user={user} updateUser={updateUser} />;
}

export default function RootLayout() {
  return (
    <SettingsModalProvider>
      <SuggestionDetailModalProvider>
        <Gated />
      </SuggestionDetailModalProvider>
    </SettingsModalProvider>
  );
}
