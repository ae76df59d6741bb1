// The organisation's hierarchy, drawn as a chart or a list: search, the side
// panel of the selected node, creation, edit, deletion, and moves by
// dragging a card onto another.

import { startTransition, useDeferredValue, useEffect, useMemo, useRef, useState, useSyncExternalStore, type DragEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { useNavigate } from "react-router";

import { AskDialog } from "../ui/AskDialog";
import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { OrgLogoBadge } from "../shell/OrgLogoBadge";
import { pageLogger } from "../shell/pageLogger";
import { DismissibleAlert } from "../ui/DismissibleAlert";
import { TextButton } from "../ui/TextButton";
import { CreateSubOrgDialog, EditOrgDialog } from "./OrgTreeDialogs";
import { ListNotRead, OrgPageHeader } from "./OrgPageParts";
import { OrgTreeMenu, type MenuAction } from "./OrgTreeMenu";
import { readWhileCurrent } from "../ui/readWhileCurrent";
import { cardWidth, chartLayout, meets, ROW_HEIGHT, rowWindow, type Box, type PlacedCard } from "./orgTreeLayout";
import { useScrolledArea } from "./useScrolledArea";
import {
  buildForest,
  directChildCount,
  errorText,
  inheritedLook,
  minutesText,
  moveDecision,
  nodeCode,
  nodeDescription,
  nodeFolders,
  nodeMeetings,
  nodeMembers,
  nodeMinutes,
  nodeName,
  nodeTemplates,
  searchForest,
  shownRows,
  treeTexts as T,
  type OrgForest,
  type OrgTreeNode,
} from "./orgTree";

import "./orgTree.css";

type View = "chart" | "list";

interface NodeView {
  forest: OrgForest;
  orgId: string;
  shown: ReadonlySet<string>;
  matches: ReadonlySet<string>;
  selectedId: string | null;
  menuFor: (node: OrgTreeNode) => MenuAction[];
  open: (node: OrgTreeNode) => void;
  select: (node: OrgTreeNode) => void;
}

function Chips({ node, orgId }: { node: OrgTreeNode; orgId: string }) {
  return (
    <>
      {node.id === orgId ? <span className="org-tree-chip org-tree-chip--here">{T.here}</span> : null}
      {node.depth === 0 && node.id !== orgId ? <span className="org-tree-chip">{T.root}</span> : null}
    </>
  );
}

function Badge({ forest, node, size }: { forest: OrgForest; node: OrgTreeNode; size: number }) {
  const look = inheritedLook(forest.byId, node.id);
  return <OrgLogoBadge logoUrl={look.logoUrl} brandColor={look.brandColor} fallbackColor="var(--org-primary)" name={nodeName(node)} size={size} />;
}

function OpenButton({ node, view }: { node: OrgTreeNode; view: NodeView }) {
  if (node.id === view.orgId) return null;
  return (
    <button
      type="button"
      className="org-tree-icon-button"
      aria-label={T.openAsContext}
      title={T.openAsContext}
      onClick={(event) => {
        event.stopPropagation();
        view.open(node);
      }}
    >
      ↗
    </button>
  );
}

// A card's or a row's own buttons: open its administration, and its menu.
function NodeActions({ node, view }: { node: OrgTreeNode; view: NodeView }) {
  return (
    <>
      <OpenButton node={node} view={view} />
      <OrgTreeMenu label={T.menuOf(nodeName(node))} actions={view.menuFor(node)} />
    </>
  );
}

// Enter on a card or a row itself (not on a button inside it) does what its click does.
const onOwnEnter = (run: () => void) => (event: KeyboardEvent) => {
  if (event.key === "Enter" && event.target === event.currentTarget) {
    event.preventDefault();
    run();
  }
};

interface DragHandlers {
  hoverId: string | null;
  start: (node: OrgTreeNode, event: DragEvent) => void;
  over: (node: OrgTreeNode, event: DragEvent) => void;
  leave: (node: OrgTreeNode) => void;
  drop: (node: OrgTreeNode, event: DragEvent) => void;
  end: () => void;
}

function ChartCard({ card, view, drag, appearing }: { card: PlacedCard; view: NodeView; drag: DragHandlers; appearing: boolean }) {
  const { node, level, position } = card;
  const classes = ["org-tree-card"];
  if (node.id === view.orgId) classes.push("org-tree-card--here");
  if (view.matches.has(node.id)) classes.push("org-tree-card--match");
  if (drag.hoverId === node.id) classes.push("org-tree-card--target");
  if (view.selectedId === node.id) classes.push("org-tree-card--selected");
  if (!appearing) classes.push("org-tree-card--shown");
  // The card in context selects itself; another opens its own administration.
  const activate = () => (node.id === view.orgId ? view.select(node) : view.open(node));
  return (
    <li className="org-tree-branch" style={{ left: card.x, top: card.y, width: card.width, height: card.height }}>
      <div
        className={classes.join(" ")}
        data-node-id={node.id}
        style={{ animationDelay: `${(level * 0.08 + position * 0.03).toFixed(2)}s` }}
        draggable={node.id !== view.forest.mainRootId}
        onDragStart={(event) => drag.start(node, event)}
        onDragOver={(event) => drag.over(node, event)}
        onDragLeave={() => drag.leave(node)}
        onDrop={(event) => drag.drop(node, event)}
        onDragEnd={drag.end}
        tabIndex={0}
        onClick={activate}
        onKeyDown={onOwnEnter(activate)}
      >
        <Badge forest={view.forest} node={node} size={32} />
        <div className="org-tree-card__text">
          <strong>{nodeName(node)}</strong>
          <span>{T.cardFigures(nodeMembers(node), nodeMinutes(node))}</span>
          <span className="org-tree-card__chips">
            <Chips node={node} orgId={view.orgId} />
          </span>
        </div>
        <div className="org-tree-card__actions">
          <NodeActions node={node} view={view} />
        </div>
      </div>
    </li>
  );
}

// Room drawn beyond the visible area, so that a short scroll or a Tab to the
// next node finds it already there.
const EXTRA = 600;

// The chart: every shown node placed, the cards and connectors in view drawn.
function ChartView({ view, drag, frame, area, width, appearing }: { view: NodeView; drag: DragHandlers; frame: RefObject<HTMLElement | null>; area: Box; width: number; appearing: boolean }) {
  const layout = useMemo(() => chartLayout(view.forest, view.shown, width), [view.forest, view.shown, width]);
  // A chart narrower than its frame is centred in it; a wider one opens
  // with its first tree's top centred in view.
  const offset = Math.max(0, (area.width - layout.width) / 2);
  const centred = useRef(false);
  const top = layout.cards[0];
  useEffect(() => {
    const element = frame.current;
    if (centred.current || !element || !top) return;
    centred.current = true;
    element.scrollTo({ left: Math.max(0, top.x + top.width / 2 - element.clientWidth / 2) });
  }, [frame, top]);
  const drawn: Box = { x: area.x - offset - EXTRA, y: area.y - EXTRA, width: area.width + 2 * EXTRA, height: area.height + 2 * EXTRA };
  return (
    <div className="org-tree-chart" style={{ width: layout.width, height: layout.height, marginLeft: offset }}>
      {layout.lines
        .filter((line) => meets(line, drawn))
        .map((line) => (
          <span key={`${line.x}:${line.y}:${line.width}:${line.height}`} className="org-tree-line" style={{ left: line.x, top: line.y, width: line.width, height: line.height }} aria-hidden="true" />
        ))}
      <ul className="org-tree-chart__cards">
        {layout.cards
          .filter((card) => meets(card, drawn))
          .map((card) => (
            <ChartCard key={card.node.id} card={card} view={view} drag={drag} appearing={appearing} />
          ))}
      </ul>
    </div>
  );
}

// The list: one row per shown node, those in view drawn.
function ListView({ view, area }: { view: NodeView; area: Box }) {
  const rows = useMemo(() => shownRows(view.forest, view.shown), [view.forest, view.shown]);
  const { first, end } = rowWindow(rows.length, area.y, area.height, EXTRA);
  return (
    <ul className="org-tree-list" style={{ height: rows.length * ROW_HEIGHT }}>
      {rows.slice(first, end).map(({ node, level }, index) => {
        const strong = node.id === view.orgId || node.id === view.forest.mainRootId || view.matches.has(node.id);
        return (
          <li
            key={node.id}
            className={view.selectedId === node.id ? "org-tree-list__row org-tree-list__row--selected" : "org-tree-list__row"}
            style={{ paddingLeft: 12 + 24 * level, top: (first + index) * ROW_HEIGHT, height: ROW_HEIGHT }}
            tabIndex={0}
            aria-current={view.selectedId === node.id ? "true" : undefined}
            data-node-id={node.id}
            onClick={() => view.select(node)}
            onKeyDown={onOwnEnter(() => view.select(node))}
          >
            <Badge forest={view.forest} node={node} size={24} />
            <span className={view.matches.has(node.id) ? "org-tree-list__name org-tree-list__name--match" : "org-tree-list__name"} style={{ fontWeight: strong ? 700 : 400 }}>
              {nodeName(node)}
            </span>
            <Chips node={node} orgId={view.orgId} />
            <span className="org-tree-list__figures">
              {nodeMembers(node)} · {T.perMonth(nodeMinutes(node))}
            </span>
            <span className="org-tree-list__actions">
              <NodeActions node={node} view={view} />
            </span>
          </li>
        );
      })}
    </ul>
  );
}

function Figure({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="org-tree-panel__figure">
      <span>{label}</span>
      <strong>{children}</strong>
    </div>
  );
}

function SidePanel({ node, view, onClose, onCreate, onEdit, onDelete }: { node: OrgTreeNode; view: NodeView; onClose: () => void; onCreate: () => void; onEdit: () => void; onDelete: () => void }) {
  const minutes = nodeMinutes(node);
  return (
    <aside className="org-tree-panel" aria-label={nodeName(node)}>
      <header>
        <Badge forest={view.forest} node={node} size={44} />
        <div>
          <h2>{nodeName(node)}</h2>
          <Chips node={node} orgId={view.orgId} />
          {nodeCode(node) ? <code>{nodeCode(node)}</code> : null}
        </div>
        <button type="button" className="org-tree-icon-button" aria-label={T.close} onClick={onClose}>
          ×
        </button>
      </header>
      {nodeDescription(node) ? <p>{nodeDescription(node)}</p> : null}
      <div className="org-tree-panel__figures">
        <Figure label={T.members}>{nodeMembers(node)}</Figure>
        <Figure label={T.subOrgs}>{directChildCount(view.forest, node.id)}</Figure>
        <Figure label={T.minutes30}>
          {minutesText(minutes)} <small>{`${minutes} min`}</small>
        </Figure>
        <Figure label={T.meetings30}>{nodeMeetings(node)}</Figure>
        <Figure label={T.folders}>{nodeFolders(node)}</Figure>
        <Figure label={T.templates}>{nodeTemplates(node)}</Figure>
      </div>
      <div className="org-tree-panel__buttons">
        {node.id !== view.orgId ? <TextButton className="admin-button" onClick={() => view.open(node)} label={T.openContext} /> : null}
        <TextButton className="admin-button" onClick={onCreate} label={T.subOrgButton} />
        <TextButton className="admin-button" onClick={onEdit} label={T.edit} />
        {node.id !== view.forest.mainRootId ? <TextButton className="admin-button admin-button--danger" onClick={onDelete} label={T.remove} /> : null}
      </div>
    </aside>
  );
}

function useWindowWidth(): number {
  return useSyncExternalStore(
    (changed) => {
      window.addEventListener("resize", changed);
      return () => window.removeEventListener("resize", changed);
    },
    () => window.innerWidth,
  );
}

// The cards fade in one after the other at the first drawing only: a card
// scrolled into view later is simply there.
const APPEARANCE_MS = 1_500;

function useAppearing(drawn: boolean): boolean {
  const [appearing, setAppearing] = useState(true);
  useEffect(() => {
    if (!drawn) return undefined;
    const timer = window.setTimeout(() => setAppearing(false), APPEARANCE_MS);
    return () => window.clearTimeout(timer);
  }, [drawn]);
  return appearing;
}

export default function OrgTreePage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const navigate = useNavigate();
  const [nodes, setNodes] = useState<OrgTreeNode[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [version, setVersion] = useState(0);
  const [view, setView] = useState<View>("chart");
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [creatingUnder, setCreatingUnder] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [move, setMove] = useState<{ nodeId: string; targetId: string } | null>(null);
  const [moving, setMoving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [hoverId, setHoverId] = useState<string | null>(null);
  const dragged = useRef<string | null>(null);
  const drawing = useRef<HTMLDivElement>(null);
  const area = useScrolledArea(drawing);
  const windowWidth = useWindowWidth();
  const appearing = useAppearing(nodes !== null);

  const reload = () => setVersion((count) => count + 1);

  useEffect(
    () =>
      readWhileCurrent(
        service.getOrgTree(orgId),
        (reply) => {
          // A large tree draws in slices the browser can paint between.
          startTransition(() => {
            setNodes(Array.isArray(reply?.nodes) ? reply.nodes : []);
            setFailed(false);
          });
        },
        (error) => {
          pageLogger.warn("[OrgTreePage] lecture de l'arborescence", error);
          setFailed(true);
        },
      ),
    [orgId, service, version],
  );

  const forest = useMemo(() => buildForest(nodes ?? []), [nodes]);
  // The field shows each key at once; the filtered drawing follows it.
  const shownSearch = useDeferredValue(search);
  const found = useMemo(() => searchForest(forest, shownSearch), [forest, shownSearch]);
  const searching = shownSearch.trim() !== "";

  const nodeOf = (id: string | null) => (id === null ? undefined : forest.byId.get(id));
  const mainRoot = nodeOf(forest.mainRootId);

  const menuFor = (node: OrgTreeNode): MenuAction[] => {
    const actions: MenuAction[] = [
      { label: T.menuCreate, run: () => setCreatingUnder(node.id) },
      { label: T.menuEdit, run: () => setEditingId(node.id) },
    ];
    if (node.id !== forest.mainRootId) actions.push({ label: T.remove, run: () => setDeletingId(node.id) });
    return actions;
  };

  const nodeView: NodeView = {
    forest,
    orgId,
    shown: found.shown,
    matches: found.matches,
    selectedId,
    menuFor,
    open: (node) => void navigate(`/org/${encodeURIComponent(node.id)}/admin`),
    select: (node) => setSelectedId(node.id),
  };

  const drag: DragHandlers = {
    hoverId,
    start: (node, event) => {
      if (node.id === forest.mainRootId) return;
      dragged.current = node.id;
      event.dataTransfer?.setData("text/plain", node.id);
    },
    over: (node, event) => {
      if (dragged.current === null) return;
      event.preventDefault();
      if (hoverId !== node.id) setHoverId(node.id);
    },
    leave: (node) => {
      if (hoverId === node.id) setHoverId(null);
    },
    drop: (node, event) => {
      event.preventDefault();
      const from = dragged.current;
      dragged.current = null;
      setHoverId(null);
      if (from === null) return;
      const decision = moveDecision(forest.byId, from, node.id);
      if (decision === "refuse") setNotice(T.moveRefused);
      else if (decision === "ask") setMove({ nodeId: from, targetId: node.id });
    },
    end: () => {
      dragged.current = null;
      setHoverId(null);
    },
  };

  const runMove = () => {
    if (!move) return;
    setMoving(true);
    service
      .updateOrg(move.nodeId, { parent_organization_id: move.targetId })
      .then(() => reload())
      .catch((error: unknown) => setNotice(errorText(error) || T.moveRefused))
      .finally(() => {
        setMoving(false);
        setMove(null);
      });
  };

  const runDelete = () => {
    if (deletingId === null) return;
    const id = deletingId;
    setDeleting(true);
    service
      .deleteOrg(id)
      .then(() => {
        setDeletingId(null);
        if (selectedId === id) setSelectedId(null);
        reload();
      })
      .catch((error: unknown) => pageLogger.warn(T.deleteFailed, error))
      .finally(() => setDeleting(false));
  };

  const selected = nodeOf(selectedId);
  const creatingParent = nodeOf(creatingUnder);
  const editing = nodeOf(editingId);
  const toDelete = nodeOf(deletingId);
  const moveNode = nodeOf(move?.nodeId ?? null);
  const moveTarget = nodeOf(move?.targetId ?? null);
  const orphans = toDelete ? directChildCount(forest, toDelete.id) : 0;

  let body: ReactNode;
  if (failed || nodes === null) body = <ListNotRead failed={failed} failedText={T.loadFailed} />;
  else if (searching && found.matches.size === 0) body = <p className="org-tree-empty">{T.noResult(shownSearch.trim())}</p>;
  else if (view === "list") body = <ListView view={nodeView} area={area} />;
  else body = <ChartView view={nodeView} drag={drag} frame={drawing} area={area} width={cardWidth(windowWidth)} appearing={appearing} />;

  return (
    <section className="org-page org-tree-page">
      <OrgPageHeader
        title={T.heading}
        summary={
          <>
            {T.count(forest.byId.size)}
            {searching ? T.results(found.matches.size) : ""}
          </>
        }
      >
        <div className="org-tree-page__tools">
          <span className="org-tree-search">
            <input type="search" aria-label={T.search} placeholder={T.search} value={search} onChange={(event) => setSearch(event.target.value)} />
            {search !== "" ? (
              <button type="button" className="org-tree-icon-button" aria-label={T.clearSearch} onClick={() => setSearch("")}>
                ×
              </button>
            ) : null}
          </span>
          <span className="org-page__toggle org-page__toggle--tight" role="group">
            <button type="button" aria-pressed={view === "chart"} onClick={() => setView("chart")}>
              {T.chartView}
            </button>
            <button type="button" aria-pressed={view === "list"} onClick={() => setView("list")}>
              {T.listView}
            </button>
          </span>
          <button type="button" className="admin-button admin-button--primary" disabled={!mainRoot} onClick={() => mainRoot && setCreatingUnder(mainRoot.id)}>
            {T.newSubOrg}
          </button>
        </div>
      </OrgPageHeader>
      <DismissibleAlert text={notice} dismissLabel={T.dismiss} onDismiss={() => setNotice(null)} className="org-tree-notice" buttonClassName="org-tree-icon-button" />
      <div className="org-tree-page__body">
        <div className="org-tree-page__drawing" ref={drawing}>
          {body}
        </div>
        {selected ? (
          <SidePanel
            node={selected}
            view={nodeView}
            onClose={() => setSelectedId(null)}
            onCreate={() => setCreatingUnder(selected.id)}
            onEdit={() => setEditingId(selected.id)}
            onDelete={() => setDeletingId(selected.id)}
          />
        ) : null}
      </div>
      {creatingParent ? (
        <CreateSubOrgDialog
          parent={creatingParent}
          service={service}
          onClose={() => setCreatingUnder(null)}
          onCreated={() => {
            setCreatingUnder(null);
            reload();
          }}
        />
      ) : null}
      {editing ? (
        <EditOrgDialog
          key={editing.id}
          node={editing}
          look={inheritedLook(forest.byId, editing.id)}
          service={service}
          onClose={() => setEditingId(null)}
          onSaved={() => {
            setEditingId(null);
            reload();
          }}
          onLogoChanged={reload}
        />
      ) : null}
      <AskDialog open={toDelete !== undefined} title={T.deleteTitle(toDelete ? nodeName(toDelete) : "")} yesLabel={T.remove} busy={deleting} onYes={runDelete} onNo={() => setDeletingId(null)}>
        <p>{T.irreversible}</p>
        {orphans > 0 ? <p>{T.orphans(orphans)}</p> : null}
      </AskDialog>
      <AskDialog
        open={moveNode !== undefined && moveTarget !== undefined}
        title={T.askMove(moveNode ? nodeName(moveNode) : "", moveTarget ? nodeName(moveTarget) : "")}
        yesLabel={T.move}
        danger={false}
        busy={moving}
        onYes={runMove}
        onNo={() => setMove(null)}
      />
    </section>
  );
}
