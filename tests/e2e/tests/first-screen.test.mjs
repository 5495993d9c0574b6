// The page comes with its first screen drawn, in Chromium against the real domivo with the
// demo home: the rows are in the page's response and painted before any script runs; the
// app then takes them over with its first frame (the same rows in the same places, none
// twice), a tap made before that is not lost, a reload shows the tab's own screen, and a page
// whose drawn screen is not its tab's never shows it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, launchBrowser, rawRequest, startDomivo } from "../harness.mjs";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const binary = process.env.DOMIVO_BINARY;

// The rows of the list pane as they stand: text and place.
const listRows = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('.pane[data-role="primary"] .row'), (row) => {
    const box = row.getBoundingClientRect();
    return { id: row.dataset.id, label: row.getAttribute("aria-label"), top: Math.round(box.top), left: Math.round(box.left),
      width: Math.round(box.width), height: Math.round(box.height) };
  }).filter((row) => row.top < innerHeight));

describe("the first screen in the page", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "domivo-first-screen-"));
    app = await startDomivo(dir, { demo: true });
    browser = await launchBrowser({ width: 1200, height: 900 });
  });
  after(async () => {
    await closeDomivo({ app, browser });
    rmSync(dir, { recursive: true, force: true });
  });

  // A new tab whose joined module is held back until `release()`: until then the page is what
  // the server sent and nothing else.
  async function openHeld(context = browser.context, { width } = {}) {
    const page = await context.newPage();
    if (width) await page.setViewportSize({ width, height: 844 });
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    await page.route(/\/client\.[0-9a-f]{16}\.js$/, async (route) => {
      await gate;
      await route.continue();
    });
    const sockets = [];
    page.on("websocket", (socket) => {
      const record = { url: socket.url(), received: [] };
      sockets.push(record);
      socket.on("framereceived", ({ payload }) => record.received.push(JSON.parse(payload)));
    });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
    await page.goto(app.url, { waitUntil: "commit" });
    return { page, sockets, errors, release: () => release() };
  }
  const tookOver = (page) => page.waitForFunction(() =>
    !document.getElementById("app").hasAttribute("data-rendered") && document.querySelector('.pane[data-role="primary"] .row'));

  test("the page's response holds the home's rows, escaped, under a policy that allows only its own style", async () => {
    const response = await rawRequest(app.port, "/", { Host: `127.0.0.1:${app.port}` });
    assert.equal(response.status, 200);
    assert.equal(response.headers["cache-control"], "no-store");
    const html = response.body;
    assert.match(html, /<main id="app" class="app layout-split" data-layout="split" data-rendered aria-busy="true">/);
    assert.match(html, /<meta name="domivo-first-screen" content="[0-9a-f]{32}" data-scene="new" data-width="regular"/);
    const rows = html.match(/<div class="row [^"]*"/g) ?? [];
    assert.ok(rows.length >= 10, `rows in the page: ${rows.length}`);
    assert.ok(rows.length <= 40, "only the rows of a first screen");
    const policy = response.headers["content-security-policy"];
    const style = html.match(/<style>([^<]*)<\/style>/)[1];
    const { createHash } = await import("node:crypto");
    assert.ok(policy.includes(`style-src 'self' 'sha256-${createHash("sha256").update(style).digest("base64")}'`), policy);
    assert.doesNotMatch(policy, /unsafe-inline/);
    assert.doesNotMatch(html, / style="/, "no style attribute");
  });

  test("the rows are painted before any script runs, and the app takes them over in place, once", async () => {
    const { page, sockets, errors, release } = await openHeld();
    await page.locator('.pane[data-role="primary"] .row').first().waitFor();
    const drawn = await listRows(page);
    assert.ok(drawn.length >= 10);
    assert.equal(await page.locator("#first-paint").isVisible(), false, "no placeholder under the drawn screen");
    assert.equal(await page.locator("#console-toggle").isVisible(), true);
    const sceneOfPage = await page.locator('meta[name="domivo-first-screen"]').getAttribute("content");

    release();
    await tookOver(page);
    const shown = await listRows(page);
    assert.deepEqual(shown.slice(0, drawn.length), drawn, "the same rows in the same places");
    const ids = await page.evaluate(() => Array.from(document.querySelectorAll(".row"), (row) => row.dataset.id));
    assert.equal(new Set(ids).size, ids.length, "no row twice");
    assert.equal(await page.locator("#first-paint").count(), 0);
    assert.equal(await page.locator("#console-toggle").count(), 1);

    // The socket resumed the page's scene and started from one whole frame.
    assert.equal(sockets.length, 1);
    assert.match(sockets[0].url, new RegExp(`[?&]scene=${sceneOfPage}&`));
    assert.equal(sockets[0].received.find((m) => m.type === "scene").id, sceneOfPage);
    assert.equal(sockets[0].received.filter((m) => m.type === "frame").length, 1);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("domivo.scene")), sceneOfPage);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a row tapped before the app took over opens once the app is there", async () => {
    const { page, errors, release } = await openHeld();
    const row = page.locator('.pane[data-role="primary"] .row.selectable').first();
    await row.waitFor();
    const name = await row.locator(".row-text").textContent();
    await row.click();
    release();
    await tookOver(page);
    await page.locator('.pane[data-role="secondary"] .nav-title', { hasText: name }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a reload shows the tab's own screen, handed over by the page that went", async () => {
    const { page, sockets, release } = await openHeld();
    release();
    await tookOver(page);
    const own = await page.evaluate(() => sessionStorage.getItem("domivo.scene"));
    // Reloaded with the module held back again: the page names the tab's scene and shows its rows.
    let releaseAgain;
    const gate = new Promise((resolve) => { releaseAgain = resolve; });
    await page.route(/\/client\.[0-9a-f]{16}\.js$/, async (route) => { await gate; await route.continue(); });
    await page.reload({ waitUntil: "commit" });
    const meta = page.locator('meta[name="domivo-first-screen"]');
    assert.equal(await meta.getAttribute("data-scene"), "kept");
    assert.equal(await meta.getAttribute("content"), own);
    assert.ok((await listRows(page)).length >= 10, "drawn before the module runs");
    releaseAgain();
    await tookOver(page);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("domivo.scene")), own);
    assert.equal(sockets.at(-1).received.find((m) => m.type === "scene")?.resumed, true);
    await page.close();
  });

  test("a drawn screen that is not the tab's is never shown: another tab's scene, another width", async () => {
    // The cookie names a scene, but this new tab has none of its own.
    const first = await openHeld();
    first.release();
    await tookOver(first.page);
    const other = await first.page.evaluate(() => sessionStorage.getItem("domivo.scene"));
    await browser.context.addCookies([{ name: "domivo_scene", value: other, url: app.url }]);
    const stranger = await openHeld();
    assert.equal(await stranger.page.locator('meta[name="domivo-first-screen"]').getAttribute("data-scene"), "kept");
    assert.equal(await stranger.page.evaluate(() => document.documentElement.classList.contains("first-screen-dropped")), true);
    assert.equal(await stranger.page.locator(".row").first().isVisible(), false);
    assert.equal(await stranger.page.locator("#first-paint").isVisible(), true);
    stranger.release();
    await tookOver(stranger.page);
    assert.notEqual(await stranger.page.evaluate(() => sessionStorage.getItem("domivo.scene")), other, "a scene of its own");
    await stranger.page.close();
    await first.page.close();

    // Drawn for a wide window, opened in a phone's: the placeholder, then the phone's screen.
    const phone = await openHeld(browser.context, { width: 390 });
    assert.equal(await phone.page.locator("#first-paint").isVisible(), true);
    assert.equal(await phone.page.locator(".row").first().isVisible(), false);
    phone.release();
    await phone.page.waitForFunction(() => document.querySelector('.pane[data-role="single"] .row'));
    await phone.page.close();
  });
});
