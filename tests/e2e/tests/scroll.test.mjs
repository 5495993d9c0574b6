// Scrolling a long home list by a screen at a time, down and back up: the rows a screen away
// are drawn before they come into view, so no frame shows an empty row, and the window that
// travels after each scroll brings only the rows that came into it (the rows it keeps do not
// travel again). The home: 800 generated accessories (bench_make_home), so that the list
// sends only the sections around its window and counts the others.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, startDomivo } from "../harness.mjs";
import { installRowWatch } from "../rows-in-view.mjs";

const binary = process.env.DOMIVO_BINARY;
const makeHome = process.env.DOMIVO_MAKE_HOME;
const skip = (!binary && "DOMIVO_BINARY does not name the domivo binary") ||
  (!makeHome && "DOMIVO_MAKE_HOME does not name bench_make_home (benchmarks not built)");

describe("a long list scrolled by a screen", { skip }, () => {
  let dir;
  let app;
  let browser;
  let page;
  const received = [];

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "domivo-scroll-"));
    const database = join(dir, "home.db");
    execFileSync(makeHome, ["--accessories", "800", database], { stdio: "ignore" });
    app = await startDomivo(dir, { database, startTimeout: 60000 });
    browser = await launchBrowser({ width: 1200, height: 900 });
    page = await browser.context.newPage();
    page.on("websocket", (ws) => ws.on("framereceived", (f) => received.push(String(f.payload))));
    await page.goto(app.url);
    await page.locator('.pane[data-role="primary"] .row').first().waitFor({ timeout: 30000 });
    await installRowWatch(page);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const scroller = '.pane[data-role="primary"] .scroller';

  // Waits until the rows half a screen beyond each edge of the view are drawn: the window
  // has caught up with the last scroll, ahead of the next one.
  const caughtUp = (step) => page.waitForFunction((selector) => {
    const s = document.querySelector(selector);
    return window.__undrawn(s, s.clientHeight / 2).pixels === 0;
  }, scroller, { timeout: 10000 }).catch(() =>
    assert.fail(`step ${step}: the rows half a screen beyond the view were never drawn`));

  // Scrolls by a screen in an animation frame; the empty rows in view in that frame and the
  // next two, each read once the frame is drawn.
  const scrollByScreen = (direction) => page.evaluate(async ([selector, direction]) => {
    const s = document.querySelector(selector);
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await frame();
    s.scrollTop += direction * s.clientHeight;
    const empty = [];
    for (let f = 0; f < 3; f++) {
      if (f > 0) await frame();
      await window.__drawn();
      empty.push(window.__undrawn(s).rows);
    }
    return { empty, screenRows: Math.ceil(s.clientHeight / 52) };
  }, [scroller, direction]);

  test("draws every row in view in every frame, and the window travels as the rows that came into it", async () => {
    for (const [step, direction] of [1, 1, 1, 1, 1, 1, -1, -1, -1].entries()) {
      await caughtUp(step);
      const from = received.length;
      const { empty, screenRows } = await scrollByScreen(direction);
      assert.deepEqual(empty, [0, 0, 0], `step ${step}: empty rows in view in the frames after the scroll`);
      await caughtUp(step);
      // The rows the differences carried whole (each row has its "class"): about a screen of
      // them, not the whole window of three screens.
      const carried = received.slice(from).filter((m) => m.includes('"type":"patch"'))
        .reduce((n, m) => n + (m.match(/"class":/g) || []).length, 0);
      assert.ok(received.slice(from).every((m) => !m.includes('"type":"frame"')), `step ${step}: a whole frame was sent`);
      assert.ok(carried > 0 && carried <= screenRows + 4, `step ${step}: ${carried} rows travelled for a screen of ${screenRows}`);
    }
  });
});
