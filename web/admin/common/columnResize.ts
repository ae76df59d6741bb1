// Widening the columns of the back office's tight tables by dragging a
// header cell's right edge.

export const RESIZE_ZONE_PX = 12;
export const MIN_COLUMN_PX = 50;

// A header cell of a tight table that is not the last of its row.
export function resizableCell(target: EventTarget | null): HTMLTableCellElement | null {
  if (!(target instanceof Element)) return null;
  const cell = target.closest("th");
  if (!cell || !cell.closest(".admin-tight thead")) return null;
  const row = cell.parentElement;
  if (!row || row.lastElementChild === cell) return null;
  return cell;
}

export const inResizeZone = (cell: Element, clientX: number): boolean => {
  const right = cell.getBoundingClientRect().right;
  return clientX <= right && right - clientX <= RESIZE_ZONE_PX;
};

export const draggedWidth = (startWidth: number, startX: number, clientX: number): number => Math.max(MIN_COLUMN_PX, startWidth + clientX - startX);

// Installs the behaviour on the document; the returned function removes it.
export function installColumnResize(doc: Document = document): () => void {
  const body = doc.body;
  let drag: { cell: HTMLTableCellElement; startX: number; startWidth: number; cursor: string; select: string } | null = null;
  let hovered: HTMLElement | null = null;

  const onMove = (event: MouseEvent) => {
    if (drag) {
      const width = draggedWidth(drag.startWidth, drag.startX, event.clientX);
      drag.cell.style.width = `${width}px`;
      drag.cell.style.minWidth = `${width}px`;
      return;
    }
    const cell = resizableCell(event.target);
    if (hovered && hovered !== cell) hovered.style.cursor = "";
    hovered = null;
    if (cell && inResizeZone(cell, event.clientX)) {
      cell.style.cursor = "col-resize";
      hovered = cell;
    } else if (cell) cell.style.cursor = "";
  };
  const onDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const cell = resizableCell(event.target);
    if (!cell || !inResizeZone(cell, event.clientX)) return;
    event.preventDefault();
    event.stopPropagation();
    drag = { cell, startX: event.clientX, startWidth: cell.getBoundingClientRect().width, cursor: body.style.cursor, select: body.style.userSelect };
    body.style.cursor = "col-resize";
    body.style.userSelect = "none";
  };
  const end = () => {
    if (!drag) return;
    body.style.cursor = drag.cursor;
    body.style.userSelect = drag.select;
    drag = null;
  };

  body.dataset.adminResizeHookActive = "1";
  doc.addEventListener("mousemove", onMove);
  doc.addEventListener("mousedown", onDown, true);
  doc.addEventListener("mouseup", end);
  return () => {
    end();
    if (hovered) hovered.style.cursor = "";
    doc.removeEventListener("mousemove", onMove);
    doc.removeEventListener("mousedown", onDown, true);
    doc.removeEventListener("mouseup", end);
    delete body.dataset.adminResizeHookActive;
  };
}
