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
// The span is read in the page: performance.now() (counted from the navigation's start) when
// a MutationObserver first sees a row in the list, which is the display frame the first
// frame's rows are drawn in. Each home's domivo runs once and is shown once before the loads
// (its start-up is another figure).
//
// Environment: DOMIVO_BINARY (the release domivo), PERF_FIRST_HOMES ("label=path" separated
// by commas; each database is copied before use), PERF_LOADS.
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

// Runs in each new document before its own scripts: notes when the list's first row appears.
function watchFirstRow() {
  const observer = new MutationObserver(() => {
    if (document.querySelector('.pane[data-role="primary"] .row')) {
      window.__firstRowAt = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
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
      for (let i = 0; i < loads; i++) {
        const context = await browser.newContext({ viewport });
        const page = await open(context);
        await page.goto(app.url);
        cold.push(await firstRowAt(page));
        await context.close();
      }
      report("first_screen_cold", home.label, cold);

      const context = await browser.newContext({ viewport });
      const page = await open(context);
      await page.goto(app.url);
      await firstRowAt(page);
      const warm = [];
      for (let i = 0; i < loads; i++) {
        await page.reload();
        warm.push(await firstRowAt(page));
      }
      report("first_screen_warm", home.label, warm);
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
