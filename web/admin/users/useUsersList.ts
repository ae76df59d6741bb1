// The users tab's list, held by the back office's shell: the current page,
// its sort and search, the figures, and the list of every user for the
// tabs that need it.

import { useCallback, useEffect, useRef, useState } from "react";

import { NOT_AUTHENTICATED } from "../../shell/backendApi";
import { pageLogger } from "../../shell/pageLogger";
import type { AdminService } from "../common/adminService";
import type { OverviewStats } from "../operations/overview";
import { usersTexts } from "./texts";
import { fetchAllUsers, refusalText, USERS_PAGE_LIMIT, type AdminUser } from "./users";

export type SortKey = "name" | "connection" | "created";
export type SortOrder = "asc" | "desc";

export interface UsersList {
  users: AdminUser[];
  pages: number;
  total: number;
  page: number;
  setPage: (page: number) => void;
  search: string;
  setSearch: (text: string) => void;
  sortBy: SortKey;
  sortOrder: SortOrder;
  sortOn: (key: SortKey) => void;
  stats: OverviewStats | null;
  loading: boolean;
  // The first read ended (well or not).
  ready: boolean;
  failure: string | null;
  // Reads the page again; resolves once that read ended.
  reload: () => Promise<void>;
  allUsers: AdminUser[] | null;
  allLoading: boolean;
  loadAll: () => Promise<void>;
}

const isNotAuthenticated = (error: unknown) => error instanceof Error && error.message === NOT_AUTHENTICATED;

interface Loaded {
  key: string;
  users: AdminUser[];
  pages: number;
  total: number;
  failure: string | null;
}

export function useUsersList(service: AdminService): UsersList {
  const [page, setPage] = useState(1);
  const [search, setSearchText] = useState("");
  const [sortBy, setSortBy] = useState<SortKey>("name");
  const [sortOrder, setSortOrder] = useState<SortOrder>("asc");
  // Each asked reload.
  const [round, setRound] = useState(0);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [stats, setStats] = useState<OverviewStats | null>(null);
  const [allUsers, setAllUsers] = useState<AdminUser[] | null>(null);
  const [allLoading, setAllLoading] = useState(false);
  // Waiting for the read of a given round.
  const waiting = useRef<{ round: number; resolve: () => void }[]>([]);
  const shownUsers = useRef<AdminUser[]>([]);

  const key = JSON.stringify([page, search, sortBy, sortOrder, round]);

  useEffect(() => {
    let stale = false;
    const settle = () => {
      const still = waiting.current.filter((entry) => entry.round > round);
      for (const entry of waiting.current) if (entry.round <= round) entry.resolve();
      waiting.current = still;
    };
    service.stats().then(
      (figures) => {
        if (!stale) setStats(figures);
      },
      (error: unknown) => pageLogger.warn("[AdminUsers] stats failed:", error),
    );
    service.usersPage(page, USERS_PAGE_LIMIT, search || undefined, sortBy, sortOrder).then(
      (reply) => {
        if (stale) return;
        const users = reply.users ?? [];
        shownUsers.current = users;
        setLoaded({ key, users, pages: reply.pagination?.pages ?? 1, total: reply.pagination?.total ?? users.length, failure: null });
        settle();
      },
      (error: unknown) => {
        if (stale) return;
        const failure = isNotAuthenticated(error) ? null : refusalText(error, usersTexts.listFailed);
        if (failure) pageLogger.error("[AdminUsers] list failed:", error);
        // The table stays as it was.
        setLoaded((was) => ({ key, users: was?.users ?? [], pages: was?.pages ?? 1, total: was?.total ?? 0, failure }));
        settle();
      },
    );
    return () => {
      stale = true;
    };
    // The key names every input of the read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [service, key]);

  const reload = useCallback(
    () =>
      new Promise<void>((resolve) => {
        setRound((was) => {
          waiting.current.push({ round: was + 1, resolve });
          return was + 1;
        });
      }),
    [],
  );

  const setSearch = useCallback((text: string) => {
    setSearchText(text);
    setPage(1);
  }, []);

  const sortOn = useCallback(
    (wanted: SortKey) => {
      if (wanted === sortBy) setSortOrder((order) => (order === "asc" ? "desc" : "asc"));
      else {
        setSortBy(wanted);
        setSortOrder("asc");
      }
    },
    [sortBy],
  );

  const loadAll = useCallback(async () => {
    setAllLoading(true);
    try {
      setAllUsers(await fetchAllUsers((pageNumber, limit) => service.usersPage(pageNumber, limit)));
    } catch (error) {
      pageLogger.warn("[AdminUsers] all users failed:", error);
      setAllUsers(shownUsers.current);
    } finally {
      setAllLoading(false);
    }
  }, [service]);

  return {
    users: loaded?.users ?? [],
    pages: loaded?.pages ?? 1,
    total: loaded?.total ?? 0,
    page,
    setPage,
    search,
    setSearch,
    sortBy,
    sortOrder,
    sortOn,
    stats,
    loading: loaded?.key !== key,
    ready: loaded !== null,
    failure: loaded?.failure ?? null,
    reload,
    allUsers,
    allLoading,
    loadAll,
  };
}
