// Reachability that comes and goes, live: the demo's bathroom humidity sensor drops out and
// comes back on a cycle, and its row in the home list shows and then hides its marker.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, findRow, openDomivo, untilNotResponding } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const sensor = "Humidité salle de bain";


// Waits (at most 30 s) until the sensor's row, as shown now, does or does not carry the marker.
const untilMarker = (page, shown) => untilNotResponding(page, sensor, shown, { timeout: 30000 });

describe("an accessory whose reachability comes and goes", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;

  before(async () => {
    ({ dir, app, browser, page, list } = await openDomivo("reachability", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("its row shows the marker while it is out and hides it once it is back", async () => {
    const row = await findRow(page, list, sensor);
    assert.equal(await row.count(), 1, `a row for ${sensor}`);
    await untilMarker(page, true);
    await untilMarker(page, false);
    // A neighbour that stays reachable never carries the marker meanwhile.
    const lamp = await findRow(page, list, "Desk Lamp");
    assert.doesNotMatch(await lamp.getAttribute("aria-label"), /Not Responding/);
  });
});
