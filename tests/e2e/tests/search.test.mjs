// Find in Chromium, against the real domivo with the demo home: the search field at the top of
// the home list narrows it as the user types, ignoring case and accents, and clearing it gives
// the list back as it was.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("finding accessories in the home list", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;

  // The list as shown: each section's header and its rows' names.
  const shownList = () => page.evaluate(() => Array.from(document.querySelectorAll('.pane[data-role="primary"] .row'))
    .map((r) => (r.getAttribute("aria-label") || "").split(", ")[0]));
  const headers = () => list.locator(".section-header").allTextContents();
  const untilRows = (test, arg = null) => page.waitForFunction(test, arg, { timeout: 10000 });

  before(async () => {
    ({ dir, app, browser, page, list } = await openDomivo("search", { demo: true, width: 1280, height: 900 }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("\"entree\" finds the accessories whose name says Entrée, \"LAMPE\" the lamps, and clearing restores the list", async () => {
    const field = list.getByRole("searchbox", { name: "Search" });
    await field.waitFor();
    const before = { headers: await headers(), rows: await shownList() };
    assert.ok(before.rows.length > 10, `the demo home's rows: ${before.rows}`);

    // "entree" is the room "Entrée" (every accessory in it) and the names that hold it.
    await field.fill("entree");
    await untilRows((count) => document.querySelectorAll('.pane[data-role="primary"] .row').length < count, before.rows.length);
    assert.deepEqual(await headers(), ["Entrée"]);
    const found = await shownList();
    assert.ok(found.includes("Serrure d'entrée") && found.includes("Capteur porte d'entrée"), `found: ${found}`);

    await field.fill("LAMPE");
    await untilRows(() => Array.from(document.querySelectorAll('.pane[data-role="primary"] .row'))
      .some((r) => (r.getAttribute("aria-label") || "").startsWith("Lampe du salon")));
    const lamps = await shownList();
    assert.ok(!lamps.includes("Serrure d'entrée") && lamps.length < before.rows.length, `found: ${lamps}`);

    await field.fill("");
    await untilRows((count) => document.querySelectorAll('.pane[data-role="primary"] .row').length === count, before.rows.length);
    assert.deepEqual({ headers: await headers(), rows: await shownList() }, before);
  });
});
