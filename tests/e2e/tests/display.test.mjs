// The web display in Chromium, against the toolkit's test scene (fixtures/SceneServer.cpp).
// The tests run in order on one application, as one person would use it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { closeTokenServer, exactly, launchBrowser, openTokenServer, rawRequest, startServer, upgradeHeaders } from "../harness.mjs";

// Waits for a condition in the page (no fixed delays).
const waitIn = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10000 });
const pageOf = (scope) => (typeof scope.page === "function" ? scope.page() : scope);
const row = (scope, text) => scope.locator(".row", { has: pageOf(scope).locator(".row-text", { hasText: exactly(text) }) });
const stateValue = (page, label) =>
  page.locator('.pane[data-role="secondary"] .row.style-value1', { has: page.locator(".row-text", { hasText: new RegExp(`^${label}$`) }) }).locator(".row-detail");

describe("the web display", () => {
  let server;
  let browser;
  let page;
  const dialogs = [];

  before(async () => {
    server = await startServer();
    browser = await launchBrowser({ width: 1200, height: 800 });
    page = await browser.context.newPage();
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      dialog.dismiss().catch(() => {});
    });
    await page.goto(server.url);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("a test scene's table appears in a split screen", async () => {
    const primary = page.locator('.pane[data-role="primary"]');
    await row(primary, "Kitchen").waitFor();
    assert.equal(await page.locator("#app").getAttribute("data-layout"), "split");
    assert.equal(await primary.locator(".nav-title").textContent(), "Rooms");
    assert.equal(await page.locator('.pane[data-role="secondary"] .nav-title').textContent(), "No Device");
    assert.deepEqual(await primary.locator(".section-header").allTextContents(), ["Favourites", "All Rooms"]);
  });

  test("a name with markup shows as that text", async () => {
    const name = "<img src=x onerror=alert(1)>";
    await row(page, name).waitFor();
    assert.equal(await row(page, name).locator(".row-text").textContent(), name);
    assert.equal(await page.locator("#app img").count(), 0);
    assert.deepEqual(dialogs, []);
  });

  test("a tap on a row pushes the next screen and back returns", async () => {
    const primary = page.locator('.pane[data-role="primary"]');
    await row(primary, "Kitchen").click();
    await waitIn(page, () => document.querySelector('.pane[data-role="primary"] .nav-title')?.textContent === "Kitchen");
    await row(primary, "Ceiling Lamp").waitFor();
    await primary.getByRole("button", { name: "Back to Rooms" }).click();
    await waitIn(page, () => document.querySelector('.pane[data-role="primary"] .nav-title')?.textContent === "Rooms");
  });

  test("a switch, a slider and a segment reach the screen object", async () => {
    const primary = page.locator('.pane[data-role="primary"]');
    await row(primary, "Garden").click();
    await row(primary, "Heater").click();
    const detail = page.locator('.pane[data-role="secondary"]');
    await waitIn(page, () => document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent === "Heater");

    await detail.getByRole("switch", { name: "Power" }).click();
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).some(
      (r) => r.querySelector(".row-text")?.textContent === "Power" && r.querySelector(".row-detail")?.textContent === "On"));
    assert.equal(await detail.getByRole("switch", { name: "Power" }).isChecked(), true);

    const slider = detail.getByRole("slider", { name: "Brightness" });
    await slider.focus();
    await page.keyboard.press("End");
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === "100 %"));
    assert.equal(await stateValue(page, "Brightness").textContent(), "100 %");

    await detail.getByRole("tab", { name: "Comfort" }).click();
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === "Comfort"));
    assert.equal(await detail.getByRole("tab", { name: "Comfort" }).getAttribute("aria-selected"), "true");
  });

  test("an alert's text field reaches its handler", async () => {
    const detail = page.locator('.pane[data-role="secondary"]');
    await detail.getByRole("button", { name: "Rename" }).click();
    const alert = page.getByRole("alertdialog");
    await alert.waitFor();
    assert.equal(await alert.locator(".alert-title").textContent(), "Rename");
    const field = alert.getByRole("textbox");
    await field.fill("Desk <b>Heater</b>");
    await alert.getByRole("button", { name: "Save" }).click();
    await waitIn(page, () => document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent === "Desk <b>Heater</b>");
    assert.equal(await page.locator("#modal-layer").isHidden(), true);
    assert.equal(await stateValue(page, "Name").textContent(), "Desk <b>Heater</b>");
  });

  test("the console pane shows the application's lines live", async () => {
    await page.getByRole("button", { name: "Console" }).click();
    const lines = page.locator("#console .console-lines");
    await waitIn(page, () => document.querySelector("#console .console-lines")?.textContent.includes("renamed to Desk <b>Heater</b>"));
    assert.match(await lines.textContent(), /power on/);
    await page.getByRole("button", { name: "Close the console" }).click();
    assert.equal(await page.locator("#console").isHidden(), true);
  });

  test("scrolling brings the rows further down", async () => {
    const primary = page.locator('.pane[data-role="primary"]');
    await primary.getByRole("button", { name: "Back to Rooms" }).click();
    await waitIn(page, () => document.querySelector('.pane[data-role="primary"] .nav-title')?.textContent === "Rooms");
    assert.equal(await row(primary, "Room 60").count(), 0, "the last room was sent before it was scrolled to");
    await primary.locator(".scroller").evaluate((s) => { s.scrollTop = s.scrollHeight; });
    await row(primary, "Room 60").waitFor();
    await primary.locator(".scroller").evaluate((s) => { s.scrollTop = 0; });
    await row(primary, "Room 01").waitFor();
  });

  test("a row is deleted from its delete button", async () => {
    const primary = page.locator('.pane[data-role="primary"]');
    await row(primary, "Room 01").click({ button: "right" });
    await primary.getByRole("button", { name: "Delete Room 01" }).click();
    await waitIn(page, () => !Array.from(document.querySelectorAll('.pane[data-role="primary"] .row-text')).some((t) => t.textContent === "Room 01"));
    await row(primary, "Room 02").waitFor();
  });

  test("narrowing the window collapses the split screen, widening expands it", async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await waitIn(page, () => document.getElementById("app").dataset.layout === "collapsed");
    assert.equal(await page.locator(".pane").count(), 1);
    await page.setViewportSize({ width: 1200, height: 800 });
    await waitIn(page, () => document.getElementById("app").dataset.layout === "split");
    assert.equal(await page.locator(".pane").count(), 2);
  });

  test("malformed and oversized messages are dropped and the server keeps serving", async () => {
    const closed = await page.evaluate(() => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws`);
      ws.onopen = () => {
        ws.send("not json");
        ws.send("{\"type\":");
        ws.send(JSON.stringify({ type: "tapRow", table: 999999, section: 0, row: 0 }));
        ws.send(JSON.stringify({ type: "slide", control: 1, value: "loud" }));
        ws.send("x".repeat(100 * 1024));
      };
      ws.onclose = (e) => resolve(e.code);
    }));
    // The server answers an oversized message by closing that socket (1009, or 1006 when the
    // browser is still sending as the connection goes).
    assert.ok(closed === 1009 || closed === 1006, `closed with ${closed}`);
    assert.ok(server.alive());
    const primary = page.locator('.pane[data-role="primary"]');
    await row(primary, "Kitchen").click();
    await waitIn(page, () => document.querySelector('.pane[data-role="primary"] .nav-title')?.textContent === "Kitchen");
    await primary.getByRole("button", { name: "Back to Rooms" }).click();
    await waitIn(page, () => document.querySelector('.pane[data-role="primary"] .nav-title')?.textContent === "Rooms");
  });

  test("a WebSocket from another origin is refused", async () => {
    const foreign = await rawRequest(server.port, "/ws", upgradeHeaders(server.port, "http://evil.example"));
    assert.equal(foreign.status, 403);
    const own = await rawRequest(server.port, "/ws", upgradeHeaders(server.port, server.origin));
    assert.equal(own.status, 101);
  });

  test("the page carries a strict Content-Security-Policy", async () => {
    const response = await rawRequest(server.port, "/", { Host: `127.0.0.1:${server.port}` });
    assert.equal(response.status, 200);
    const policy = response.headers["content-security-policy"];
    assert.match(policy, /script-src 'self'/);
    assert.doesNotMatch(policy, /unsafe-inline/);
    // The one inline script (the socket opened as the page loads) is allowed by its hash alone.
    const inline = [...response.body.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.equal(inline.length, 1);
    for (const text of inline) {
      const hash = createHash("sha256").update(text, "utf8").digest("base64");
      assert.ok(policy.includes(`'sha256-${hash}'`), policy);
    }
  });

  test("a dropped connection shows reconnecting", async () => {
    await server.stop();
    await waitIn(page, () => document.getElementById("status").textContent === "reconnecting…" && !document.getElementById("status").hidden);
  });
});

describe("the web display with the access token", () => {
  let server;
  let browser;
  let dir;

  before(async () => {
    ({ dir, server, browser } = await openTokenServer("token"));
  });

  after(() => closeTokenServer({ dir, server, browser }));

  test("a request without the token is refused", async () => {
    const page = await rawRequest(server.port, "/", { Host: `127.0.0.1:${server.port}` });
    assert.equal(page.status, 401);
    const socket = await rawRequest(server.port, "/ws", upgradeHeaders(server.port, server.origin));
    assert.equal(socket.status, 401);
    const token = readFileSync(join(dir, "web-token"), "utf8").trim();
    assert.equal(new URL(server.url).searchParams.get("token"), token);
  });

  test("without the token a browser shows a styled page that says what to do", async () => {
    const page = await browser.context.newPage();
    const styleBlocked = [];
    page.on("console", (message) => { if (/Content Security Policy/i.test(message.text())) styleBlocked.push(message.text()); });
    const response = await page.goto(server.origin + "/");
    assert.equal(response.status(), 401);
    await page.getByText("This Domivo display needs its access link").waitFor();
    await page.getByText("What to do").waitFor();
    // The inline style is allowed by the page's nonce: the app's background, not the default white.
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, "rgb(242, 242, 247)");
    assert.deepEqual(styleBlocked, []);
    await page.close();
  });

  test("an access link opened from another site (a mail, a chat) opens the display", async () => {
    const page = await browser.context.newPage();
    await page.route("http://mail.example/**", (route) =>
      route.fulfill({ contentType: "text/html", body: `<a id="link" href="${server.url}">Open Domivo</a>` }));
    await page.goto("http://mail.example/inbox");
    await page.click("#link");
    await page.waitForURL((url) => url.origin === server.origin);
    assert.equal(new URL(page.url()).search, "", "the token is taken out of the address bar");
    await row(page, "Kitchen").waitFor();
    await page.close();
  });

  test("the printed address opens the display on a phone-sized screen", async () => {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    assert.equal(new URL(page.url()).search, "", "the token is taken out of the address bar");
    await row(page, "Kitchen").waitFor();
    await waitIn(page, () => document.getElementById("app").dataset.layout === "collapsed");
  });
});
