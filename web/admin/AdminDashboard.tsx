// The back office: the section list, the tab strip, the address state and
// the data the shell holds for its tabs.

import { lazy, Suspense, useCallback, useEffect, useMemo, useState, type ComponentType } from "react";
import { useSearchParams } from "react-router";

import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { adminService as defaultService, type AdminService } from "./common/adminService";
import { AdminSidebar } from "./AdminSidebar";
import { installColumnResize } from "./common/columnResize";
import { useEmailDraft } from "./emails/emailDraft";
import { useQueueData } from "./operations/useQueueData";
import { keyOf, sectionOf, selectKey, selectionFromQuery, selectSection, queryForSelection, TAB_LABELS, type Selection, type SubTabId, type TabKey } from "./sections";
import { shellTexts } from "./common/texts";
import { UsersTab } from "./users/UsersTab";
import { useUsersList } from "./users/useUsersList";

const ActivityTab = lazy(() => import("./operations/ActivityTab"));
const ApiKeysTab = lazy(() => import("./operations/ApiKeysTab"));
const AdminOverviewHero = lazy(() => import("./operations/AdminOverviewHero"));
const AllMeetingsTab = lazy(() => import("./operations/AllMeetingsTab"));
const AudioOpsTab = lazy(() => import("./operations/AudioOpsTab"));
const AudioSafetyTab = lazy(() => import("./operations/AudioSafetyTab"));
const ClientIncidentsTab = lazy(() => import("./operations/ClientIncidentsTab"));
const EmailsTab = lazy(() => import("./emails/EmailsTab"));
const AuditLog = lazy(() => import("./operations/AuditLog"));
const FeedbackTab = lazy(() => import("./operations/FeedbackTab"));
const HealthTab = lazy(() => import("./operations/HealthTab"));
const LogsTab = lazy(() => import("./operations/LogsTab"));
const OnboardingEmailsTab = lazy(() => import("./emails/OnboardingEmailsTab"));
const OrganizationQuotasTab = lazy(() => import("./organizations/OrganizationQuotasTab"));
const OrganizationsTab = lazy(() => import("./organizations/OrganizationsTab"));
const MonitoringTab = lazy(() => import("./operations/MonitoringTab"));
const ProvidersHealthTab = lazy(() => import("./operations/ProvidersHealthTab"));
const QueueTab = lazy(() => import("./operations/QueueTab"));
const RecordingsTab = lazy(() => import("./operations/RecordingsTab"));
const StatisticsTab = lazy(() => import("./operations/StatisticsTab"));
const SupportTicketsTab = lazy(() => import("./operations/SupportTicketsTab"));
const TemplatesTab = lazy(() => import("./templates/TemplatesTab"));
const TranscriptionTab = lazy(() => import("./users/TranscriptionTab"));
const WebhooksTab = lazy(() => import("./operations/WebhooksTab"));
const WordBoostTab = lazy(() => import("./users/WordBoostTab"));

const COLLAPSED_KEY = "admin-sidebar-collapsed";

function readCollapsed(): boolean {
  try {
    return localStorage.getItem(COLLAPSED_KEY) === "1";
  } catch {
    return false;
  }
}

function initialSelection(query: URLSearchParams): Selection {
  const start: Selection = { tab: "users", subtab: "transcription" };
  return selectionFromQuery(query, start) ?? start;
}

export function TabSkeleton() {
  return (
    <div className="admin-skeleton" aria-busy="true" aria-label={shellTexts.loading}>
      {[0, 1, 2, 3, 4].map((row) => (
        <div key={row} className="admin-skeleton__row" />
      ))}
    </div>
  );
}

function PageSkeleton() {
  return (
    <div className="admin-skeleton" aria-busy="true" aria-label={shellTexts.loading}>
      <div className="admin-skeleton__title" />
      <div className="admin-skeleton__figures">
        {[0, 1, 2, 3].map((card) => (
          <div key={card} className="admin-skeleton__figure" />
        ))}
      </div>
      {[0, 1, 2, 3, 4].map((row) => (
        <div key={row} className="admin-skeleton__row" />
      ))}
    </div>
  );
}

function Elsewhere({ label }: { label: string }) {
  return (
    <section className="admin-card">
      <h2>{label}</h2>
      <p>{shellTexts.elsewhere}</p>
    </section>
  );
}

function SecurityCards() {
  return (
    <div className="admin-figures">
      {shellTexts.securityCards.map(([title, hint]) => (
        <div key={title} className="admin-card admin-card--muted">
          <p className="admin-card__title">
            <span className="admin-dot admin-fill--grey" aria-hidden="true" /> {title}
          </p>
          <p>{hint}</p>
        </div>
      ))}
    </div>
  );
}

export function AdminDashboard({ service = defaultService }: { service?: AdminService }) {
  const [query, setQuery] = useSearchParams();
  const [selection, setSelection] = useState<Selection>(() => initialSelection(query));
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const notify = useNotification();
  const list = useUsersList(service);
  const queue = useQueueData(service, notify);
  const { tab, subtab } = selection;

  // The address follows the active tab.
  useEffect(() => {
    const next = queryForSelection(query, selection);
    if (next) setQuery(next, { replace: true });
    // Only a change of the active tab rewrites the address.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection]);

  // The active tab follows the address.
  const queryText = query.toString();
  const [seenQuery, setSeenQuery] = useState(queryText);
  if (queryText !== seenQuery) {
    setSeenQuery(queryText);
    const next = selectionFromQuery(query, selection);
    if (next) setSelection(next);
  }

  // The actions, webhooks and API keys tabs work on every user.
  const { loadAll } = list;
  const actionsShown = tab === "actions" || tab === "webhooks" || tab === "api_keys";
  useEffect(() => {
    if (actionsShown) void Promise.resolve().then(loadAll);
  }, [actionsShown, loadAll]);

  // The e-mail being written stays while the back office is open.
  useEffect(() => () => useEmailDraft.getState().reset(), []);

  // The column resizing, while the back office is shown.
  useEffect(() => installColumnResize(), []);

  const wantedUser = query.get("user");
  const preselected = useMemo(() => {
    if (!wantedUser || !list.allUsers) return null;
    return list.allUsers.find((user) => String(user.id) === wantedUser) ?? null;
  }, [wantedUser, list.allUsers]);

  const toggleCollapsed = useCallback(() => {
    setCollapsed((was) => {
      try {
        localStorage.setItem(COLLAPSED_KEY, was ? "0" : "1");
      } catch (error) {
        pageLogger.warn("[AdminDashboard] storage failed:", error);
      }
      return !was;
    });
  }, []);

  if (!list.ready) return <PageSkeleton />;

  const section = sectionOf(tab, subtab);
  const activeKey = keyOf(tab, subtab);
  const choose = (key: TabKey) => setSelection((was) => selectKey(key, was.subtab));
  const openQueue = () => setSelection((was) => ({ tab: "queue", subtab: was.subtab }));

  return (
    <div className="admin-page">
      <AdminSidebar active={section} collapsed={collapsed} onToggle={toggleCollapsed} onChoose={(chosen) => setSelection((was) => selectSection(chosen, was.subtab))} />
      <div className="admin-content">
        <header className="admin-header">
          <h1>{section.label}</h1>
          <p>{shellTexts.subtitle}</p>
        </header>
        {section.tabs.length > 1 ? (
          <div className="admin-tabs" role="toolbar" aria-label={shellTexts.tabs}>
            {section.tabs.map((key) => (
              <button key={key} type="button" className={key === activeKey ? "admin-tab admin-tab--active" : "admin-tab"} aria-pressed={key === activeKey} onClick={() => choose(key)}>
                {TAB_LABELS[key]}
              </button>
            ))}
          </div>
        ) : null}
        <Suspense fallback={<TabSkeleton />}>
          <TabContent activeKey={activeKey} subtab={subtab} service={service} list={list} queue={queue} preselected={preselected} openQueue={openQueue} />
        </Suspense>
      </div>
    </div>
  );
}

interface TabContentProps {
  activeKey: TabKey;
  subtab: SubTabId;
  service: AdminService;
  list: ReturnType<typeof useUsersList>;
  queue: ReturnType<typeof useQueueData>;
  preselected: ReturnType<typeof useUsersList>["users"][number] | null;
  openQueue: () => void;
}

// The tabs that need nothing but the back office's calls.
const SERVICE_TABS: Partial<Record<TabKey, ComponentType<{ service: AdminService }>>> = {
  audio_safety: AudioSafetyTab,
  monitoring: MonitoringTab,
  client_incidents: ClientIncidentsTab,
  health: HealthTab,
  logs: LogsTab,
  providers_health: ProvidersHealthTab,
  meetings_admin: AllMeetingsTab,
  activity: ActivityTab,
};

function TabContent({ activeKey, service, list, queue, preselected, openQueue }: TabContentProps) {
  const ServiceTab = SERVICE_TABS[activeKey];
  if (ServiceTab) return <ServiceTab service={service} />;
  switch (activeKey) {
    case "users":
      return <UsersTab list={list} service={service} />;
    case "statistics":
      return (
        <>
          <AdminOverviewHero service={service} onOpenQueue={openQueue} />
          <StatisticsTab service={service} allUsers={list.allUsers} />
        </>
      );
    case "queue":
      return <QueueTab queue={queue} />;
    case "recordings":
      return <RecordingsTab queue={queue} service={service} />;
    case "audio_ops":
      return (
        <>
          <AudioOpsTab service={service} />
          <h2 className="admin-subheading">{shellTexts.liveHeading}</h2>
          <RecordingsTab queue={queue} service={service} />
        </>
      );
    case "support_tickets":
      return <SupportTicketsTab />;
    case "templates":
      return <TemplatesTab />;
    case "onboarding_emails":
      return <OnboardingEmailsTab />;
    case "feedback":
      return <FeedbackTab list={list} />;
    case "webhooks":
      return <WebhooksTab users={list.allUsers ?? []} />;
    case "api_keys":
      return <ApiKeysTab users={list.allUsers ?? []} />;
    case "security":
      return (
        <>
          <AuditLog service={service} />
          <SecurityCards />
        </>
      );
    case "actions:emails":
      return <EmailsTab users={list.allUsers ?? []} admin={service} preselected={preselected} />;
    case "actions:transcription":
      return <TranscriptionTab service={service} list={list} preselected={preselected} />;
    case "org_quotas":
      return <OrganizationQuotasTab />;
    case "actions:organizations":
      return <OrganizationsTab />;
    case "actions:word_boost":
      return <WordBoostTab service={service} list={list} preselected={preselected} />;
    default:
      return <Elsewhere label={TAB_LABELS[activeKey]} />;
  }
}
