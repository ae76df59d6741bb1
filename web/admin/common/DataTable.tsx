// The back office's table: a header, one row an item, the line shown while
// the items load or when there are none, and the pager under it. It draws
// with the back office's own classes (admin.css).

import type { ReactNode } from "react";

// A column's title, or its title and width.
export type ColumnHead = string | readonly [title: string, width: number | string];

export interface PagerProps {
  // The page shown, from 0.
  page: number;
  pages: number;
  label: string;
  previous: string;
  next: string;
  onPage: (page: number) => void;
}

export interface DataTableProps<Row> {
  columns: readonly ColumnHead[];
  // A header row of the caller's own (sortable columns), drawn instead of the titles.
  header?: ReactNode;
  // The header cells carry scope="col".
  scoped?: boolean;
  rows: readonly Row[];
  // The whole <tr> of an item.
  children: (row: Row, index: number) => ReactNode;
  loading?: boolean;
  loadingText?: ReactNode;
  // What stands for no item; null: the table, empty.
  empty: ReactNode;
  // The empty line in the muted look (the default) or in the text's own.
  emptyMuted?: boolean;
  // The loading and empty lines as a row of the table (the table always
  // shown) rather than in its place.
  inside?: boolean;
  // The class of the scrolling box around the table; false: no box.
  wrap?: string | false;
  pager?: PagerProps;
}

function headCell(column: ColumnHead, scoped: boolean): ReactNode {
  const [title, width] = typeof column === "string" ? [column, undefined] : column;
  return (
    <th key={title} scope={scoped ? "col" : undefined} style={width === undefined ? undefined : { width }}>
      {title}
    </th>
  );
}

function Pager({ page, pages, label, previous, next, onPage }: PagerProps) {
  if (pages <= 1) return null;
  return (
    <div className="admin-toolbar">
      <span>{label}</span>
      <button type="button" className="admin-button" disabled={page === 0} onClick={() => onPage(Math.max(0, page - 1))}>
        {previous}
      </button>
      <button type="button" className="admin-button" disabled={page + 1 >= pages} onClick={() => onPage(page + 1)}>
        {next}
      </button>
    </div>
  );
}

export function DataTable<Row>(props: DataTableProps<Row>) {
  const { columns, header, scoped = false, rows, children, loading = false, loadingText, empty, emptyMuted = true, inside = false, wrap = "admin-table-wrap", pager } = props;
  const showEmpty = !loading && rows.length === 0 && empty !== null && empty !== undefined;
  const line = (text: ReactNode) => (
    <tr>
      <td colSpan={columns.length}>{text}</td>
    </tr>
  );
  let body: ReactNode;
  if (inside) {
    body = (
      <table className="admin-table">
        <thead>{header ?? <tr>{columns.map((column) => headCell(column, scoped))}</tr>}</thead>
        <tbody>{loading ? line(loadingText) : showEmpty ? line(empty) : rows.map(children)}</tbody>
      </table>
    );
  } else if (loading) {
    body = <p className="admin-muted">{loadingText}</p>;
  } else if (showEmpty) {
    body = <p className={emptyMuted ? "admin-muted" : undefined}>{empty}</p>;
  } else {
    body = (
      <table className="admin-table">
        <thead>{header ?? <tr>{columns.map((column) => headCell(column, scoped))}</tr>}</thead>
        <tbody>{rows.map(children)}</tbody>
      </table>
    );
  }
  const boxed = wrap !== false && (inside || (!loading && !showEmpty)) ? <div className={wrap}>{body}</div> : body;
  return (
    <>
      {boxed}
      {pager ? <Pager {...pager} /> : null}
    </>
  );
}
