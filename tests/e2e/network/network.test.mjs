// A real network accessory in Chromium, against the real domivo: add the node bridge
// (tests/hap-accessory) by its address, pair with its set-up code (a wrong one first), and
// press the outlet's switch; the device's value changes and the page shows it. Run inside a
// private network namespace with only loopback (tests/platform/hap/in-private-network.sh).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";
import { addByAddress, openService, startAccessory } from "./accessory.mjs";

const binary = process.env.DOMIVO_BINARY;
const port = 51830;

describe("a network accessory added by address", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir, app, browser, page, list, detail, storage, accessory;
  const waitIn = (fn, arg, timeout = 20000) => page.waitForFunction(fn, arg, { timeout });

  before(async () => {
    storage = mkdtempSync(join(tmpdir(), "domivo-e2e-hap-"));
    accessory = startAccessory(storage, port);
    await accessory.ready();
    ({ dir, app, browser, page, list, detail } = await openDomivo("network", { demo: true }));
  });

  after(async () => {
    await closeDomivo({ dir, app, browser });
    await accessory?.stop();
    if (storage) rmSync(storage, { recursive: true, force: true });
  });

  test("pairs by address after a wrong code, then a switch press reaches the device and the page", async () => {
    await addByAddress(page, port, { wrongCodeFirst: true });

    await openService(page, list, detail, "Test Outlet", "Outlet Service", { findRow, exactly });
    // Named by the description the accessory gives it.
    const power = detail.getByRole("switch", { name: "On", exact: true });
    await power.waitFor();
    assert.equal(await accessory.get("outlet"), "false");
    assert.equal(await power.isChecked(), false);
    await power.click();
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] [data-identifier="toggle"][aria-label="On"]')?.checked === true);
    assert.equal(await accessory.get("outlet"), "true");
  });
});
