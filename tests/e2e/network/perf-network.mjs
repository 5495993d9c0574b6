// The switch figure of a network accessory, measured in Debian's Chromium against the release
// domivo and the node bridge (run by benchmarks/run inside a private network namespace, not
// part of the test suite): the outlet is added by address, then its switch is pressed in the
// page PERF_PRESSES times (21 by default). Each press is timed from the click in the page to
// the moment the accessory's value changed (the accessory stamps it; both clocks are the
// machine's, with sub-millisecond digits); the page shows the switch's new state from the
// click on. Prints {"figure":"network switch press","home":"bridge","value":MEDIAN,"unit":"ms"}.
// The bridge carries 150 accessories: the resident memory the process gains when they join
// the home, per characteristic, is printed too ("rss_per_network_characteristic", bytes).
//
// Environment: DOMIVO_BINARY (the release domivo).

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";
import { addByAddress, openService, startAccessory } from "./accessory.mjs";

const port = 51831;
const presses = Math.max(1, Number(process.env.PERF_PRESSES || 21));
const storage = mkdtempSync(join(tmpdir(), "domivo-perf-hap-"));
const accessory = startAccessory(storage, port, { DOMIVO_HAP_REPORT_CHANGES: "1", DOMIVO_HAP_EXTRA_LAMPS: "143" });
const counted = accessory.next(/^characteristics /);
const residentBytes = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;
const settle = () => new Promise((r) => setTimeout(r, 2000));
let opened;
try {
  await accessory.ready();
  const characteristics = Number((await counted).split(" ")[1]);
  opened = await openDomivo("perf-network", { demo: true });
  const { page, list, detail } = opened;
  await settle();
  const before = residentBytes(opened.app.pid);
  await addByAddress(page, port);
  await findRow(page, list, "Test Outlet");
  await settle();
  const added = residentBytes(opened.app.pid) - before;
  console.log(JSON.stringify({ figure: "rss_per_network_characteristic", home: "bridge", value: added / characteristics, unit: "bytes" }));
  await openService(page, list, detail, "Test Outlet", "Outlet Service", { findRow, exactly });
  const selector = '.pane[data-role="secondary"] [data-identifier="toggle"][aria-label="On"]';
  await page.locator(selector).waitFor();
  const times = [];
  for (let i = 0; i < presses; i++) {
    const changed = accessory.next(/^changed outlet /);
    const clickedAt = await page.evaluate((s) => {
      const input = document.querySelector(s);
      const at = performance.timeOrigin + performance.now();
      input.click();
      return at;
    }, selector);
    const line = await changed;
    times.push(Number(line.split(" ")[3]) - clickedAt);
    // The session settles (the accessory's answer reaches the page's server) before the next press.
    await page.waitForTimeout(50);
  }
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ figure: "network switch press", home: "bridge", value: times[Math.floor(times.length / 2)], unit: "ms" }));
} finally {
  await closeDomivo(opened ?? {});
  await accessory.stop();
  rmSync(storage, { recursive: true, force: true });
}
