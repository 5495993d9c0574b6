// The scroll figure, measured in Debian's Chromium on loopback (run by benchmarks/run, not
// part of the test suite): the release domivo on a home (PERF_SCROLL_HOME, a database file,
// copied before use), its home list in a page 1200 × 900, scrolled by one screen at a time
// (the scroll area's height), PERF_SCROLL_STEPS times (200 by default), down to the end of
// the list and back up. Each step scrolls in an animation frame, as the page handles a
// wheel or key; the next step follows PERF_SCROLL_FRAMES display frames later (6 by default:
// ten screens a second, faster than a person reads).
//
// It reports:
//   scroll_empty_frames   the display frames, over all steps, in which an empty (not yet
//                         drawn) row was in view, read after each frame was drawn
//   scroll_empty_rows     the empty rows those frames showed, summed
//   scroll_drawn_median   from the scroll to every row in view drawn and laid out (read at
//   scroll_drawn_p99      once, then after each change to the page and each frame): median
//                         and 99th percentile over the steps
//
// Environment: DOMIVO_BINARY (the release domivo), PERF_SCROLL_HOME, PERF_SCROLL_LABEL (the
// home's label in the table, "10000" by default). Prints one JSON object per line:
// {"figure", "home", "value", "unit"}.

import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, startDomivo } from "./harness.mjs";
import { installRowWatch } from "./rows-in-view.mjs";

const home = process.env.PERF_SCROLL_HOME;
const label = process.env.PERF_SCROLL_LABEL || "10000";
const steps = Math.max(1, Number(process.env.PERF_SCROLL_STEPS || 200));
const between = Math.max(1, Number(process.env.PERF_SCROLL_FRAMES || 6));
if (!home) throw new Error("PERF_SCROLL_HOME names no home database");

const report = (figure, value, unit) => console.log(JSON.stringify({ figure, home: label, value, unit }));
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const dir = mkdtempSync(join(tmpdir(), "domivo-perf-scroll-"));
const database = join(dir, "home.db");
copyFileSync(home, database);
const app = await startDomivo(null, { database, startTimeout: 60000 });
const browser = await launchBrowser({ width: 1200, height: 900 });
try {
  const page = await browser.context.newPage();
  await page.goto(app.url);
  await page.locator('.pane[data-role="primary"] .row').first().waitFor({ timeout: 60000 });
  await installRowWatch(page);
  const result = await page.evaluate(async ({ steps, between }) => {
    const scroller = document.querySelector('.pane[data-role="primary"] .scroller');
    const table = scroller.querySelector(".table");
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    let emptyFrames = 0;
    let emptyRows = 0;
    const samples = [];
    let direction = 1;
    for (let step = 0; step < steps; step++) {
      await nextFrame();
      const screen = scroller.clientHeight;
      if (direction > 0 && scroller.scrollTop + 2 * screen > scroller.scrollHeight) direction = -1;
      else if (direction < 0 && scroller.scrollTop - screen < 0) direction = 1;
      const started = performance.now();
      scroller.scrollTop += direction * screen;
      let drawn = null;
      const check = () => {
        if (drawn === null && window.__undrawn(scroller).pixels === 0) drawn = performance.now() - started;
      };
      check();
      const observer = new MutationObserver(check);
      observer.observe(table, { subtree: true, childList: true, attributes: true });
      // This step's frames: the one that shows the scroll, then `between - 1` more (longer
      // while rows are still missing, up to two seconds).
      for (let frame = 0; frame < between || (drawn === null && frame < 120); frame++) {
        if (frame > 0) await nextFrame();
        await window.__drawn();
        const undrawn = window.__undrawn(scroller);
        if (undrawn.pixels > 0) {
          emptyFrames++;
          emptyRows += undrawn.rows;
        }
        check();
      }
      observer.disconnect();
      samples.push(drawn);
    }
    return { emptyFrames, emptyRows, samples };
  }, { steps, between });
  const drawn = result.samples.filter((s) => s !== null).sort((a, b) => a - b);
  if (drawn.length < result.samples.length) throw new Error(`${result.samples.length - drawn.length} scrolls never showed every row`);
  report("scroll_empty_frames", result.emptyFrames, "frames");
  report("scroll_empty_rows", result.emptyRows, "rows");
  report("scroll_drawn_median", percentile(drawn, 50), "ms");
  report("scroll_drawn_p99", percentile(drawn, 99), "ms");
} finally {
  await browser.close();
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
