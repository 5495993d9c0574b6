// The figures that need the real process and a browser, measured in Debian's Chromium on
// loopback (run by benchmarks/run, not part of the test suite):
//
//   startup      from spawning domivo to the first frame drawn in a connected page (the
//                median of PERF_STARTS starts, 3 by default)
//   rss          resident memory of the process once the home is shown, per characteristic
//   peak         the most resident memory the process had (VmHWM: start-up is when it has the
//                most), over the resident memory once the home is shown
//   scenes       resident memory per open scene (each browser tab has its own): the growth
//                over the process with no browser, divided by the tabs, with 1 and with 20
//                tabs connected (the homes named by PERF_SCENE_HOMES, the demo home by default)
//   slider       a slider moved in the page, written to the simulated device, echoed as a
//                value event and shown in the row's value text: 200 moves, median and 99th
//                percentile
//
// Environment: DOMIVO_BINARY (the release domivo), PERF_HOMES ("label=path=characteristics"
// separated by commas; each database is copied before use), PERF_SLIDER_HOME (the label of
// the home the slider figure uses; its first accessory's service must have a slider).
// Prints one JSON object per line: {"figure", "home", "value", "unit"}.

import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, startDomivo } from "./harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const homes = (process.env.PERF_HOMES || "").split(",").filter(Boolean).map((entry) => {
  const [label, path, characteristics] = entry.split("=");
  return { label, path, characteristics: Number(characteristics) };
});
const sliderHome = process.env.PERF_SLIDER_HOME;
const moves = Number(process.env.PERF_SLIDER_MOVES || 200);
const starts = Math.max(1, Number(process.env.PERF_STARTS || 3));

function report(figure, home, value, unit) {
  console.log(JSON.stringify({ figure, home, value, unit }));
}

// VmRSS: resident now; VmHWM: the most resident so far.
function residentBytes(pid, field = "VmRSS") {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const match = status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"));
  return match ? Number(match[1]) * 1024 : NaN;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

// Opens the accessory and service named by PERF_SLIDER_ACCESSORY and PERF_SLIDER_SERVICE
// (its row's name line, the service's type line) and moves the service's first slider.
async function sliderLatency(page) {
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const accessory = process.env.PERF_SLIDER_ACCESSORY;
  const service = process.env.PERF_SLIDER_SERVICE;
  const list = page.locator('.pane[data-role="primary"]');
  const detail = page.locator('.pane[data-role="secondary"]');
  const row = list.getByRole("button", { name: new RegExp(`^${escape(accessory)}(,|$)`) });
  for (let i = 0; i < 40 && (await row.count()) === 0; i++) {
    await list.locator(".scroller").evaluate((s) => { s.scrollTop += 150; });
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => r(true))));
  }
  await row.click();
  await detail
    .locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: service }) })
    .first()
    .click();
  await page.waitForSelector('.pane[data-role="secondary"] .row[data-class="CharacteristicCell"] input[type="range"]', { timeout: 10000 });
  const samples = [];
  for (let i = 0; i < moves; i++) {
    // Positions sweep up and down in twentieths, never the one the slider stands at.
    const step = i % 40 < 20 ? (i % 20) + 1 : 19 - (i % 20);
    const ms = await page.evaluate(async (position) => {
      const slider = document.querySelector('.pane[data-role="secondary"] .row[data-class="CharacteristicCell"] input[type="range"]');
      const row = slider.closest(".row");
      const label = () => row.querySelector('[data-identifier="valueLabel"]')?.textContent;
      const before = label();
      const start = performance.now();
      slider.value = String(position);
      slider.dispatchEvent(new Event("input", { bubbles: true }));
      slider.dispatchEvent(new Event("change", { bubbles: true }));
      return await new Promise((resolve) => {
        const check = () => {
          if (label() !== before) {
            observer.disconnect();
            resolve(performance.now() - start);
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(row, { subtree: true, childList: true, characterData: true });
        setTimeout(() => { observer.disconnect(); resolve(NaN); }, 5000);
      });
    }, step / 20);
    samples.push(ms);
  }
  const valid = samples.filter((s) => Number.isFinite(s)).sort((a, b) => a - b);
  if (valid.length < samples.length) throw new Error(`${samples.length - valid.length} slider moves were never shown`);
  return { median: percentile(valid, 50), p99: percentile(valid, 99) };
}

const sceneHomes = (process.env.PERF_SCENE_HOMES || "demo").split(",").filter(Boolean);
const settle = (ms) => new Promise((r) => setTimeout(r, ms));

// Resident memory per open scene on `home`, with 1 and with `most` tabs connected.
async function sceneMemory(browser, home, most = 20) {
  const dir = mkdtempSync(join(tmpdir(), "domivo-perf-scenes-"));
  const database = join(dir, "home.db");
  copyFileSync(home.path, database);
  const app = await startDomivo(null, { database, startTimeout: 60000 });
  const pages = [];
  try {
    await settle(2000);
    const alone = residentBytes(app.pid);
    const open = async () => {
      const page = await browser.context.newPage();
      pages.push(page);
      await page.goto(app.url);
      await page.locator('.pane[data-role="primary"] .row').first().waitFor({ timeout: 60000 });
    };
    await open();
    await settle(1000);
    report("rss_per_scene_1", home.label, residentBytes(app.pid) - alone, "bytes");
    while (pages.length < most) await open();
    await settle(2000);
    report("rss_per_scene_20", home.label, (residentBytes(app.pid) - alone) / pages.length, "bytes");
  } finally {
    for (const page of pages) await page.close();
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const browser = await launchBrowser({ width: 1200, height: 900 });
try {
  for (const home of homes.filter((h) => sceneHomes.includes(h.label))) {
    try {
      await sceneMemory(browser, home);
    } catch (error) {
      console.error(`${home.label} scenes: ${error.stack || error}`);
    }
  }
  for (const home of homes) {
    const dir = mkdtempSync(join(tmpdir(), "domivo-perf-"));
    const database = join(dir, "home.db");
    copyFileSync(home.path, database);
    // Start-up is the median of a few starts, each a new process on the same file and a new
    // page; the last start stays up for the other figures.
    const startups = [];
    let page = null;
    let app = null;
    for (let start = 0; start < starts; start++) {
      if (app) {
        await page.close();
        await app.stop();
      }
      page = await browser.context.newPage();
      const started = performance.now();
      app = await startDomivo(null, { database, startTimeout: 60000 });
      try {
        await page.goto(app.url);
        await page.locator('.pane[data-role="primary"] .row').first().waitFor({ timeout: 60000 });
        startups.push(performance.now() - started);
      } catch (error) {
        console.error(`${home.label}: ${error.stack || error}`);
        break;
      }
    }
    try {
      if (startups.length < starts) throw new Error("a start-up did not show the home");
      report("startup", home.label, percentile(startups.sort((a, b) => a - b), 50), "ms");
      await new Promise((r) => setTimeout(r, 2000));
      const steady = residentBytes(app.pid);
      report("rss_per_characteristic", home.label, steady / home.characteristics, "bytes");
      report("rss_steady", home.label, steady, "bytes");
      report("rss_peak_over_steady", home.label, residentBytes(app.pid, "VmHWM") / steady, "ratio");
      if (home.label === sliderHome) {
        const { median, p99 } = await sliderLatency(page);
        report("slider_median", home.label, median, "ms");
        report("slider_p99", home.label, p99, "ms");
      }
    } catch (error) {
      // One home's failure leaves the others' figures; the table shows this one as missing.
      console.error(`${home.label}: ${error.stack || error}`);
    } finally {
      await page.close();
      await app.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
