// The first screen of rows after a page navigation, in Debian's Chromium on loopback against
// the release domivo (run by benchmarks/run, not part of the test suite):
//
//   first_screen_cold  a new browser context for each load (nothing cached, a new
//                      connection): from the navigation's start to the first row of the
//                      list in the page, the median of PERF_LOADS loads (25 by default)
//   first_screen_warm  one context, the page reloaded PERF_LOADS times after a first load
//                      (the client from the browser's cache, index.html revalidated): the same
//                      span, median
//
// The span is read in the page: performance.now() (counted from the navigation's start) once
// the first row of the list is drawn: a MutationObserver sees the row, and a task queued from
// the next animation frame's callback runs after that frame's style, layout and paint. Each home's domivo runs once and is shown once before the loads
// (its start-up is another figure).
//
// Environment: DOMIVO_BINARY (the release domivo), PERF_FIRST_HOMES ("label=path" separated
// by commas; each database is copied before use), PERF_LOADS. With PERF_FIRST_STEPS=1 it
// also prints, to standard error, where the span goes: the median of each step's time from
// the navigation's start (the page's response, the stylesheet and module arriving, DOM
// interactive, the socket made, opened, its first message and first frame, the first row).
// Prints one JSON object per line: {"figure", "home", "value", "unit", "p90"}.

import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { findChromium, startDomivo } from "./harness.mjs";

const homes = (process.env.PERF_FIRST_HOMES || "").split(",").filter(Boolean).map((entry) => {
  const [label, path] = entry.split("=");
  return { label, path };
});
const loads = Math.max(1, Number(process.env.PERF_LOADS || 25));
const viewport = { width: 1200, height: 900 };

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
function report(figure, home, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  console.log(JSON.stringify({ figure, home, value: percentile(sorted, 50), unit: "ms", p90: percentile(sorted, 90) }));
}

// Runs in each new document before its own scripts: notes when the list's first row appears,
// and when the page's first socket is made, opens and hears its first message and frame.
function watchFirstRow() {
  const steps = (window.__steps = {});
  const observer = new MutationObserver(() => {
    if (document.querySelector('.pane[data-role="primary"] .row')) {
      steps.rowInPage = performance.now();
      observer.disconnect();
      // Drawn: a task queued from the next animation frame's callback runs once that frame's
      // style, layout and paint are done.
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.__firstRowAt = performance.now(); };
        channel.port2.postMessage(null);
      });
    }
  });
  observer.observe(document, { childList: true, subtree: true });
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      steps.socketMade ??= performance.now();
      this.addEventListener("open", () => { steps.socketOpen ??= performance.now(); });
      this.addEventListener("message", (event) => {
        steps.firstMessage ??= performance.now();
        if (typeof event.data === "string" && event.data.includes('"frame"')) steps.firstFrame ??= performance.now();
      });
    }
  };
}

// The steps of the load just measured, in milliseconds from the navigation's start.
const readSteps = (page) => page.evaluate(() => {
  const [navigation] = performance.getEntriesByType("navigation");
  const resources = performance.getEntriesByType("resource");
  const ended = (suffix) => resources.find((r) => new URL(r.name).pathname.endsWith(suffix))?.responseEnd;
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  return {
    responseEnd: navigation.responseEnd, css: ended(".css"), js: ended(".js"), domInteractive: navigation.domInteractive,
    domContentLoaded: navigation.domContentLoadedEventStart, firstPaint: paint?.startTime, ...window.__steps,
    rowDrawn: window.__firstRowAt,
  };
});
const showSteps = !!process.env.PERF_FIRST_STEPS;
function reportSteps(figure, home, all) {
  if (!showSteps) return;
  const median = (values) => {
    const sorted = values.filter((v) => typeof v === "number").sort((a, b) => a - b);
    return sorted.length ? Math.round(sorted[Math.floor((sorted.length - 1) / 2)] * 10) / 10 : null;
  };
  const keys = [...new Set(all.flatMap((steps) => Object.keys(steps)))];
  const medians = Object.fromEntries(keys.map((key) => [key, median(all.map((steps) => steps[key]))]));
  const order = Object.entries(medians).sort((a, b) => (a[1] ?? Infinity) - (b[1] ?? Infinity));
  console.error(`${figure} ${home}: ${order.map(([key, value]) => `${key} ${value}`).join(", ")}`);
}

async function firstRowAt(page) {
  await page.waitForFunction(() => window.__firstRowAt !== undefined, null, { timeout: 60000 });
  return page.evaluate(() => window.__firstRowAt);
}

const { chromium } = await import("playwright-core");
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
let failed = false;
try {
  for (const home of homes) {
    const dir = mkdtempSync(join(tmpdir(), "domivo-perf-first-"));
    const database = join(dir, "home.db");
    copyFileSync(home.path, database);
    const app = await startDomivo(null, { database, startTimeout: 60000 });
    try {
      const open = async (context) => {
        const page = await context.newPage();
        await page.addInitScript(watchFirstRow);
        return page;
      };
      // Once before measuring: the home is loaded and its first frame made.
      {
        const context = await browser.newContext({ viewport });
        const page = await open(context);
        await page.goto(app.url);
        await firstRowAt(page);
        await context.close();
      }
      const cold = [];
      const coldSteps = [];
      for (let i = 0; i < loads; i++) {
        const context = await browser.newContext({ viewport });
        const page = await open(context);
        await page.goto(app.url);
        cold.push(await firstRowAt(page));
        if (showSteps) coldSteps.push(await readSteps(page));
        await context.close();
      }
      report("first_screen_cold", home.label, cold);
      reportSteps("first_screen_cold", home.label, coldSteps);

      const context = await browser.newContext({ viewport });
      const page = await open(context);
      await page.goto(app.url);
      await firstRowAt(page);
      const warm = [];
      const warmSteps = [];
      for (let i = 0; i < loads; i++) {
        await page.reload();
        warm.push(await firstRowAt(page));
        if (showSteps) warmSteps.push(await readSteps(page));
      }
      report("first_screen_warm", home.label, warm);
      reportSteps("first_screen_warm", home.label, warmSteps);
      await context.close();
    } catch (error) {
      failed = true;
      console.error(`${home.label}: ${error.stack || error}`);
    } finally {
      await app.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
