// Domivo on a phone, in Chromium with a phone-sized window: the installable web app (with
// the access token a display serving the network requires), and the reconnect after the
// server restarted, back to the new process's state without a reload.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, closeTokenServer, openDomivo, openTokenServer, startDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const waitIn = (page, fn, arg, timeout = 15000) => page.waitForFunction(fn, arg, { timeout });

// What the phone shows: the layout, the visible screen's title and the banner.
const shown = (page) => page.evaluate(() => ({
  layout: document.getElementById("app").dataset.layout,
  title: document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent,
  status: document.getElementById("status").hidden ? null : document.getElementById("status").textContent,
}));

describe("the installable web app", () => {
  let server;
  let browser;
  let dir;

  before(async () => {
    ({ dir, server, browser } = await openTokenServer("app"));
  });

  after(() => closeTokenServer({ dir, server, browser }));

  test("Chromium reads the manifest and its icons behind the access token and finds it installable", async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.locator(".row").first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    const manifest = await cdp.send("Page.getAppManifest");
    assert.deepEqual(manifest.errors, []);
    assert.equal(new URL(manifest.url).pathname, "/manifest.webmanifest");
    const data = JSON.parse(manifest.data);
    assert.equal(data.display, "standalone");
    assert.equal(data.theme_color, "#f2f2f7");
    assert.deepEqual(data.icons.filter((i) => i.type === "image/png").map((i) => `${i.sizes} ${i.purpose}`),
      ["192x192 any", "512x512 any", "512x512 maskable"]);
    // Empty when the manifest parsed, its icons downloaded and decoded at their sizes.
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors, []);
    const touchIcon = await page.evaluate(async () => {
      const href = document.querySelector('link[rel="apple-touch-icon"]').href;
      const response = await fetch(href);
      const image = await createImageBitmap(await response.blob());
      return [response.status, image.width, image.height];
    });
    assert.deepEqual(touchIcon, [200, 180, 180]);
  });
});

describe("a phone after the server restarted", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ dir, app, browser, page } = await openDomivo("restart", { demo: true, width: 390, height: 844, firstRowIn: "page" }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("shows that it reconnects, then the new process's screens, with no reload", async () => {
    assert.deepEqual(await shown(page), { layout: "collapsed", title: "Home", status: null });
    // Down into an accessory: this navigation lives in the process that is about to end.
    await page.locator("#app .row").first().click();
    await waitIn(page, () => document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent !== "Home");
    const inside = (await shown(page)).title;
    await page.evaluate(() => { window.sameDocument = true; });

    await app.stop();
    await waitIn(page, () => !document.getElementById("status").hidden && document.getElementById("status").textContent === "reconnecting…");
    // The old screen stays on show, inert, while the banner says what is going on.
    assert.equal((await shown(page)).title, inside);
    assert.equal(await page.evaluate(() => document.getElementById("app").inert), true);

    app = await startDomivo(dir, { demo: true, port: app.port });
    await waitIn(page, () => document.getElementById("status").hidden);
    // The new process starts at the home screen; the phone shows that, collapsed because the
    // page told the new process its width again.
    await waitIn(page, () => document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent === "Home");
    assert.deepEqual(await shown(page), { layout: "collapsed", title: "Home", status: null });
    assert.equal(await page.evaluate(() => window.sameDocument), true, "the page was not reloaded");
    assert.equal(await page.evaluate(() => document.getElementById("app").inert), false);

    // Input reaches the new process.
    await page.locator("#app .row").first().click();
    await waitIn(page, (t) => document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent === t, inside);
  });
});
