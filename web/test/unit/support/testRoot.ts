// A React root on a fresh element of the document, for the tables that draw.

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type { Root };

export interface TestRoot {
  host: HTMLDivElement;
  root: Root;
}

export function mountTestRoot(): TestRoot {
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

export function unmountTestRoot({ host, root }: TestRoot): void {
  act(() => root.unmount());
  host.remove();
}
