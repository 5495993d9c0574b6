// The press, drag and load figures, measured in Debian's Chromium against the release domivo
// on loopback (run by benchmarks/run, not part of the test suite), on a copy of the demo home:
//
//   press        a click on the switch of "Lampe du salon" (its Lightbulb Service), until the
//                page draws a frame from the server whose switch stands as the device now
//                does (the renderer hands the frame's view to the switch's element): 200
//                presses (PERF_PRESSES), median and 99th percentile
//   drag         the pointer pressed on the Brightness slider of the same service and moved
//                across its track (measured once the screen has slid in) and back at 60 Hz
//                through playwright's mouse (real pointer events, never a jump), 200 moves
//                (PERF_DRAG_MOVES): for each move whose position asks for another value, from
//                the browser's stamp on the move (its first pointer event, raw or at a display
//                frame) to the moment the row's value text shows the device's value for that
//                position (or for a later move's already made, when the page sent only the
//                later one: it sends at most one value per display frame), median and 99th
//                percentile
//   load         20 pages (PERF_LOAD_PAGES), each its own scene at another screen (an
//                accessory's first service, or its accessory screen), while the home's
//                sensors change 1,000 values a second (the console's `sim stream 1000`):
//                the process's CPU time over PERF_LOAD_SECONDS (30 by default) as a share of
//                one core (from /proc/PID/stat), and its VmRSS at the start and the end
//
// Environment: DOMIVO_BINARY (the release domivo), PERF_PRESS_HOME (a database file with
// the demo home; a new one is seeded when unset), PERF_PRESS_ONLY (press, drag or load,
// comma-separated: only those figures). Prints one JSON object per line:
// {"figure", "home", "value", "unit"}.

import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { escape, findRow, launchBrowser, settledBox, startDomivo } from "./harness.mjs";

const presses = Math.max(1, Number(process.env.PERF_PRESSES || 200));
const dragMoves = Math.max(2, Number(process.env.PERF_DRAG_MOVES || 200));
const loadPages = Math.max(1, Number(process.env.PERF_LOAD_PAGES || 20));
const loadSeconds = Math.max(1, Number(process.env.PERF_LOAD_SECONDS || 30));
const loadRate = Number(process.env.PERF_LOAD_RATE || 1000);
const home = "demo";
// PERF_PRESS_ONLY=drag (or press, load; several with commas) runs only those figures.
const only = (process.env.PERF_PRESS_ONLY || "").split(",").map((s) => s.trim()).filter(Boolean);
const runs = (name) => only.length === 0 || only.includes(name);

const report = (figure, value, unit) => console.log(JSON.stringify({ figure, home, value, unit }));
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const sorted = (values) => values.filter(Number.isFinite).sort((a, b) => a - b);

// Opens the accessory named `accessory` in the list and the service whose type line is
// `service` in the detail pane.
async function openService(page, accessory, service) {
  const list = page.locator('.pane[data-role="primary"]');
  const detail = page.locator('.pane[data-role="secondary"]');
  const row = await findRow(page, list, accessory);
  await row.first().click();
  await detail
    .locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: new RegExp(`^${escape(service)}$`) }) })
    .first()
    .click();
  await detail.locator('.row[data-class="CharacteristicCell"]').first().waitFor({ timeout: 10000 });
}

const toggleSelector = '.pane[data-role="secondary"] .row[data-class="CharacteristicCell"] input[data-kind="switch"]:not([hidden])';
const sliderSelector = '.pane[data-role="secondary"] .row[data-class="CharacteristicCell"] input[type="range"]:not([hidden])';

async function pressLatency(page) {
  await page.locator(toggleSelector).first().waitFor({ timeout: 10000 });
  const samples = [];
  for (let i = 0; i < presses; i++) {
    const ms = await page.evaluate((selector) => new Promise((resolve) => {
      const input = document.querySelector(selector);
      const wanted = !input.checked;
      // The renderer gives each element the view it draws from (`shownView`): the first
      // frame whose switch stands as the click asked is the one that shows the device's value.
      let stored = input.shownView;
      let start = 0;
      const finish = (ms) => {
        clearTimeout(timer);
        delete input.shownView;
        input.shownView = stored;
        resolve(ms);
      };
      Object.defineProperty(input, "shownView", {
        configurable: true,
        get: () => stored,
        set: (view) => {
          stored = view;
          if (view && view.on === wanted) finish(performance.now() - start);
        },
      });
      const timer = setTimeout(() => finish(NaN), 5000);
      start = performance.now();
      input.click();
    }), toggleSelector);
    samples.push(ms);
    await wait(30);  // the press's last turns (its write's transaction) end before the next
  }
  const valid = sorted(samples);
  if (valid.length < samples.length) throw new Error(`${samples.length - valid.length} presses were never shown`);
  return { median: percentile(valid, 50), p99: percentile(valid, 99) };
}

async function dragLatency(page) {
  const slider = page.locator(sliderSelector).first();
  await slider.waitFor({ timeout: 10000 });
  await page.evaluate((selector) => {
    const input = document.querySelector(selector);
    const row = input.closest(".row");
    const label = () => row.querySelector('[data-identifier="valueLabel"]')?.textContent ?? "";
    const record = { moves: [], shown: [] };
    window.__drag = record;
    // A move's time is the browser's stamp on the pointer event (when the move reached it),
    // taken from whichever event brings it first: the raw update as the move arrives, or the
    // move handed over at the display frame, with the moves that frame's event folds in
    // (the earliest one not yet answered by an input event is the one being timed).
    let pending = null;
    let latest = -Infinity;
    let answeredUpTo = -Infinity;
    const note = (e) => {
      const folded = e.getCoalescedEvents?.() ?? [];
      for (const one of folded.length ? folded : [e]) {
        latest = Math.max(latest, one.timeStamp);
        if (one.timeStamp > answeredUpTo && (pending === null || one.timeStamp < pending)) pending = one.timeStamp;
      }
    };
    // The press starts the drag: a hover before it asked for nothing.
    document.addEventListener("pointerdown", (e) => {
      latest = Math.max(latest, e.timeStamp);
      answeredUpTo = latest;
      pending = e.timeStamp;
    }, true);
    document.addEventListener("pointerrawupdate", note, true);
    document.addEventListener("pointermove", note, true);
    input.addEventListener("input", () => {
      const handled = performance.now();
      record.moves.push({ at: pending ?? handled, handled, position: Number(input.value) });
      pending = null;
      answeredUpTo = latest;
    });
    // Where the time after the handler goes: each message the page sends, and each one it
    // gets (stamped as it arrives, before the page's own handler draws it).
    record.sent = [];
    record.received = [];
    const send = WebSocket.prototype.send;
    let watched = null;
    WebSocket.prototype.send = function (data) {
      if (watched !== this) {
        watched = this;
        this.addEventListener("message", (e) => record.received.push(e.timeStamp));
      }
      if (String(data).includes('"slide"')) record.sent.push(performance.now());
      return send.call(this, data);
    };
    new MutationObserver(() => record.shown.push({ at: performance.now(), text: label() }))
      .observe(row, { subtree: true, childList: true, characterData: true });
  }, sliderSelector);
  // The service screen slides in: the track is measured once it stands still, or the
  // sweep would run past its end, where a move asks for nothing.
  const box = await settledBox(page, sliderSelector);
  const y = box.y + box.height / 2;
  const left = box.x + 6;
  const right = box.x + box.width - 6;
  const stride = Math.max(1, Math.round((right - left) / 25));
  const positions = [];
  for (let x = left, direction = 1; positions.length < dragMoves;) {
    x += direction * stride;
    if (x > right || x < left) {
      direction = -direction;
      x += 2 * direction * stride;
    }
    positions.push(x);
  }
  await page.mouse.move(left, y);
  await page.mouse.down();
  const interval = 1000 / 60;
  const begun = performance.now();
  for (let k = 0; k < positions.length; k++) {
    const due = begun + k * interval - performance.now();
    if (due > 0) await wait(due);
    await page.mouse.move(positions[k], y);
  }
  const sentFor = performance.now() - begun;
  await wait(300);
  await page.mouse.up();
  await wait(300);
  const { moves, shown, sent, received } = await page.evaluate(() => window.__drag);
  // Brightness runs from 0 to 100 in whole steps; the slider from 0 to 1.
  const valueOf = (position) => Math.round(position * 100);
  const shownValue = (text) => Number.parseInt(text, 10);
  const latencies = [];
  const waits = [];  // from the pointer event to the page's input handler (the browser's own part)
  const afterHandler = [];  // from the input handler to the value shown (the message, the server, the drawing)
  let skipped = 0;
  for (let i = 0; i < moves.length; i++) {
    const wanted = valueOf(moves[i].position);
    if (i > 0 && valueOf(moves[i - 1].position) === wanted) {
      skipped++;
      continue;
    }
    // This move's value, or that of a later move already made when it is shown (the page
    // sends at most one value a display frame); never a value the pointer only reaches later.
    const seen = shown.find((s) => s.at >= moves[i].at &&
      moves.slice(i).some((m) => m.handled <= s.at && valueOf(m.position) === shownValue(s.text)));
    latencies.push(seen ? seen.at - moves[i].at : NaN);
    if (seen) {
      waits.push(moves[i].handled - moves[i].at);
      afterHandler.push(seen.at - moves[i].handled);
    }
  }
  const valid = sorted(latencies);
  if (valid.length === 0) throw new Error("no slider move was shown");
  if (valid.length < latencies.length) console.error(`drag: ${latencies.length - valid.length} moves were never shown`);
  const waited = sorted(waits);
  console.error(`drag: ${positions.length} moves sent in ${sentFor.toFixed(0)} ms, ${moves.length} input events, ${valid.length} timed, ${skipped} asked for the value before them; ` +
    `pointer event to input handler: median ${percentile(waited, 50)?.toFixed(1)} ms, 99th ${percentile(waited, 99)?.toFixed(1)} ms; ` +
    `input handler to value shown: median ${percentile(sorted(afterHandler), 50)?.toFixed(1)} ms, 99th ${percentile(sorted(afterHandler), 99)?.toFixed(1)} ms`);
  // From each value sent to the next message in (the server's part, with the socket both
  // ways), and from that message to the value shown (the page's part).
  const server = [];
  const drawing = [];
  for (const at of sent) {
    const answer = received.find((r) => r >= at);
    const drawn = answer === undefined ? undefined : shown.find((s) => s.at >= answer);
    if (answer !== undefined) server.push(answer - at);
    if (drawn) drawing.push(drawn.at - answer);
  }
  const figures = (values) => `median ${percentile(sorted(values), 50)?.toFixed(1)} ms, 99th ${percentile(sorted(values), 99)?.toFixed(1)} ms`;
  console.error(`drag: ${sent.length} values sent, ${received.length} messages received; value sent to the next message: ${figures(server)}; ` +
    `that message to the value shown: ${figures(drawing)}`);
  const last = shown.at(-1);
  if (!last || shownValue(last.text) !== valueOf(moves.at(-1).position)) {
    throw new Error(`the row ends on ${last?.text} where the slider asks for ${valueOf(moves.at(-1).position)}`);
  }
  return { median: percentile(valid, 50), p99: percentile(valid, 99), ok: valid.length === latencies.length };
}

// The process's CPU time (user and system) in seconds, from /proc/PID/stat.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime, stime in clock ticks (USER_HZ = 100)
}
const residentBytes = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;

async function sendCommand(page, text) {
  await page.evaluate((command) => {
    const input = document.querySelector(".console-command");
    input.value = command;
    document.querySelector(".console-input").requestSubmit();
  }, text);
}

async function load(browser, app) {
  const pages = [];
  try {
    for (let i = 0; i < loadPages; i++) {
      const page = await browser.context.newPage();
      pages.push(page);
      await page.goto(app.url);
      const list = page.locator('.pane[data-role="primary"]');
      const detail = page.locator('.pane[data-role="secondary"]');
      const rows = list.locator(".row[data-class='AccessoryCell']");
      await rows.first().waitFor({ timeout: 20000 });
      const count = await rows.count();
      await rows.nth(i % count).click();
      // Most pages go on to the accessory's first service (live values); a few stay on the
      // accessory screen.
      if (i % 4 !== 3) {
        const service = detail.locator('.row[data-class="ServiceCell"]').first();
        await service.waitFor({ timeout: 10000 });
        await service.click();
      }
    }
    await sendCommand(pages[0], `sim stream ${loadRate}`);
    await wait(3000);  // the stream and the pages settle
    const cpuBefore = cpuSeconds(app.pid);
    const rssBefore = residentBytes(app.pid);
    const started = performance.now();
    await wait(loadSeconds * 1000);
    const elapsed = (performance.now() - started) / 1000;
    const cpu = (cpuSeconds(app.pid) - cpuBefore) / elapsed;
    const rssAfter = residentBytes(app.pid);
    await sendCommand(pages[0], "sim stream 0");
    report("load_cpu", cpu * 100, "%");
    report("load_rss_start", rssBefore, "bytes");
    report("load_rss_growth", rssAfter - rssBefore, "bytes");
  } finally {
    for (const page of pages) await page.close();
  }
}

const dir = mkdtempSync(join(tmpdir(), "domivo-perf-press-"));
const database = join(dir, "home.db");
if (process.env.PERF_PRESS_HOME) copyFileSync(process.env.PERF_PRESS_HOME, database);
const browser = await launchBrowser({ width: 1200, height: 900 });
let app = null;
try {
  app = await startDomivo(null, { database, demo: !process.env.PERF_PRESS_HOME, startTimeout: 60000 });
  const page = await browser.context.newPage();
  await page.goto(app.url);
  await page.locator('.pane[data-role="primary"] .row').first().waitFor({ timeout: 60000 });
  await openService(page, "Lampe du salon", "Lightbulb Service");
  if (runs("press")) try {
    const press = await pressLatency(page);
    report("press_median", press.median, "ms");
    report("press_p99", press.p99, "ms");
  } catch (error) {
    console.error(`press: ${error.stack || error}`);
  }
  if (runs("drag")) try {
    const drag = await dragLatency(page);
    if (drag.ok) {
      report("drag_median", drag.median, "ms");
      report("drag_p99", drag.p99, "ms");
    }
  } catch (error) {
    console.error(`drag: ${error.stack || error}`);
  }
  await page.close();
  if (runs("load")) try {
    await load(browser, app);
  } catch (error) {
    console.error(`load: ${error.stack || error}`);
  }
} finally {
  await browser.close();
  await app?.stop();
  rmSync(dir, { recursive: true, force: true });
}
