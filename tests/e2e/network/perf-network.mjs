// The switch figure of a network accessory, measured in Debian's Chromium against the release
// domivo and the node bridge (run by benchmarks/run inside a private network namespace, not
// part of the test suite): the outlet is added by address, then its switch is pressed in the
// page PERF_PRESSES times (21 by default). Each press is timed from the click in the page to
// the moment the accessory's value changed (the accessory stamps it; both clocks are the
// machine's, with sub-millisecond digits); the page shows the switch's new state from the
// click on. Prints {"figure":"network switch press","home":"bridge","value":MEDIAN,"unit":"ms"}.
//
// The memory a network characteristic costs: a fresh process gains resident memory when a
// bridge joins its home, part of it once whatever the bridge's size (the code of pairing and
// sessions paged in for the first time, the cryptography's tables, the set-up sheet). So a
// bridge of 7 accessories joins one fresh process and the bridge of 150 another; the
// difference between what each gained, over the difference between their characteristics,
// is "rss_per_network_characteristic" (bytes). What the 150 gained over their own
// characteristics, the one-off part included, is printed too ("rss_network_bridge_joined").
//
// Environment: DOMIVO_BINARY (the release domivo).

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";
import { addByAddress, openService, startAccessory } from "./accessory.mjs";

const port = 51831;
const presses = Math.max(1, Number(process.env.PERF_PRESSES || 21));
const residentBytes = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;
const settle = () => new Promise((r) => setTimeout(r, 2000));

// A fresh domivo on the demo home, and a bridge of `extraLamps` lamps beside its own
// accessories on `bridgePort`, added by address: what the process gained when it joined.
async function joinBridge(extraLamps, bridgePort, storage) {
  const accessory = startAccessory(storage, bridgePort, { DOMIVO_HAP_REPORT_CHANGES: "1", DOMIVO_HAP_EXTRA_LAMPS: String(extraLamps) });
  const counted = accessory.next(/^characteristics /);
  let opened;
  try {
    await accessory.ready();
    const characteristics = Number((await counted).split(" ")[1]);
    opened = await openDomivo("perf-network", { demo: true });
    await settle();
    const before = residentBytes(opened.app.pid);
    await addByAddress(opened.page, bridgePort);
    await findRow(opened.page, opened.list, "Test Outlet");
    await settle();
    return { accessory, opened, characteristics, added: residentBytes(opened.app.pid) - before };
  } catch (e) {
    await closeDomivo(opened ?? {});
    await accessory.stop();
    throw e;
  }
}

const storages = [mkdtempSync(join(tmpdir(), "domivo-perf-hap-")), mkdtempSync(join(tmpdir(), "domivo-perf-hap-"))];
let small, large;
try {
  small = await joinBridge(0, port + 1, storages[0]);
  await closeDomivo(small.opened);
  await small.accessory.stop();
  small.opened = undefined;
  large = await joinBridge(143, port, storages[1]);
  const perCharacteristic = (large.added - small.added) / (large.characteristics - small.characteristics);
  console.log(JSON.stringify({ figure: "rss_per_network_characteristic", home: "bridge", value: perCharacteristic, unit: "bytes",
    small: { characteristics: small.characteristics, added: small.added }, large: { characteristics: large.characteristics, added: large.added } }));
  console.log(JSON.stringify({ figure: "rss_network_bridge_joined", home: "bridge", value: large.added / large.characteristics, unit: "bytes" }));
  const { accessory } = large;
  const { page, list, detail } = large.opened;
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
  for (const joined of [small, large]) {
    if (!joined) continue;
    await closeDomivo(joined.opened ?? {});
    await joined.accessory.stop();
  }
  for (const storage of storages) rmSync(storage, { recursive: true, force: true });
}
