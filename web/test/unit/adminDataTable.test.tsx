import { useState } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";

import { DataTable } from "../../admin/common/DataTable";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, showAt, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shown: Shown | null = null;
beforeEach(() => installMockBridge());
afterEach(() => {
  shown?.unmount();
  shown = null;
  removeMockBridge();
});

const COLUMNS = ["Nom", "Ville"];
const PEOPLE = [
  { id: 1, name: "Ana", city: "Lyon" },
  { id: 2, name: "Léo", city: "Brest" },
];
const row = (person: (typeof PEOPLE)[number]) => (
  <tr key={person.id}>
    <td>{person.name}</td>
    <td>{person.city}</td>
  </tr>
);
const cells = (root: ParentNode) => [...root.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));

it("shows the loading line, then the empty line, in place of the table", async () => {
  shown = await showAt(
    <DataTable columns={COLUMNS} rows={[]} loading loadingText="Chargement…" empty="Personne.">
      {row}
    </DataTable>,
    "/admin",
  );
  expect(shown.host.querySelector("table")).toBeNull();
  expect(shown.host.querySelector("p.admin-muted")?.textContent).toBe("Chargement…");
  shown.unmount();
  shown = await showAt(
    <DataTable columns={COLUMNS} rows={[]} empty="Personne." emptyMuted={false}>
      {row}
    </DataTable>,
    "/admin",
  );
  expect(shown.host.querySelector("table")).toBeNull();
  const line = shown.host.querySelector("p");
  expect(line?.textContent).toBe("Personne.");
  expect(line?.className).toBe("");
});

it("draws the titles and one row an item in its scrolling box, the empty line inside the table when asked", async () => {
  shown = await showAt(
    <DataTable columns={COLUMNS} scoped rows={PEOPLE} empty="Personne.">
      {row}
    </DataTable>,
    "/admin",
  );
  expect(shown.host.querySelector(".admin-table-wrap > table.admin-table")).not.toBeNull();
  expect([...shown.host.querySelectorAll("th")].map((th) => [th.textContent, th.getAttribute("scope")])).toEqual([
    ["Nom", "col"],
    ["Ville", "col"],
  ]);
  expect(cells(shown.host)).toEqual([
    ["Ana", "Lyon"],
    ["Léo", "Brest"],
  ]);
  shown.unmount();
  shown = await showAt(
    <DataTable columns={COLUMNS} rows={[]} empty="Personne." inside>
      {row}
    </DataTable>,
    "/admin",
  );
  expect(cells(shown.host)).toEqual([["Personne."]]);
  expect(shown.host.querySelector("td")?.getAttribute("colspan")).toBe("2");
});

function Paged() {
  const [page, setPage] = useState(0);
  return (
    <DataTable columns={COLUMNS} rows={PEOPLE.slice(page, page + 1)} empty={null} pager={{ page, pages: 2, label: `Page ${page + 1} / 2`, previous: "Précédent", next: "Suivant", onPage: setPage }}>
      {row}
    </DataTable>
  );
}

it("pages forward and back, each button off at its end", async () => {
  shown = await showAt(<Paged />, "/admin");
  const host = shown.host;
  expect(buttonNamed(host, "Précédent").disabled).toBe(true);
  await click(buttonNamed(host, "Suivant"));
  expect(host.textContent).toContain("Page 2 / 2");
  expect(cells(host)).toEqual([["Léo", "Brest"]]);
  expect(buttonNamed(host, "Suivant").disabled).toBe(true);
  await click(buttonNamed(host, "Précédent"));
  expect(cells(host)).toEqual([["Ana", "Lyon"]]);
});
