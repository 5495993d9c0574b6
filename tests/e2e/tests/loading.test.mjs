// How the page loads, in Chromium against the real domivo with the demo home: the client
// comes as one stylesheet and one module under content-hashed names (none of the separate
// modules is fetched), those two are kept by the browser and not asked for again on a
// reload, while the page itself is revalidated; and the joined client runs without errors.
// The socket is opened by the page's inline script as it starts to load, its hello in its
// address: the page sends no hello, its first frame comes once and whole with the rows, and
// what came before the module ran (the scene, the console's lines) is not lost.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("loading the page", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let opened;
  const requests = [];
  const errors = [];
  // Each socket of the page with the messages it carried, in order.
  const sockets = [];

  before(async () => {
    opened = await openDomivo("loading", {
      demo: true,
      beforeOpen: (page) => {
        page.on("request", (request) => requests.push(request));
        page.on("pageerror", (error) => errors.push(error));
        page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
        page.on("websocket", (socket) => {
          const record = { url: socket.url(), sent: [], received: [] };
          sockets.push(record);
          socket.on("framesent", ({ payload }) => record.sent.push(JSON.parse(payload)));
          socket.on("framereceived", ({ payload }) => record.received.push(JSON.parse(payload)));
        });
      },
    });
  });
  after(() => closeDomivo(opened));

  const pathOf = (request) => new URL(request.url()).pathname;

  test("the client arrives as one stylesheet and one module with long cache lifetimes", async () => {
    const code = requests.filter((r) => ["script", "stylesheet"].includes(r.resourceType()));
    assert.deepEqual(code.map((r) => `${r.resourceType()} ${pathOf(r).replace(/[0-9a-f]{16}/, "HASH")}`).sort(),
      ["script /client.HASH.js", "stylesheet /client.HASH.css"]);
    for (const request of code) {
      const response = await request.response();
      assert.equal(response.status(), 200);
      assert.equal(response.headers()["cache-control"], "private, max-age=31536000, immutable", pathOf(request));
    }
    const document = requests.find((r) => r.resourceType() === "document");
    // The page itself comes with the tab's first screen drawn and names its scene: never cached.
    assert.equal((await document.response()).headers()["cache-control"], "no-store");
    assert.deepEqual(errors, []);
    // The joined client draws the home and takes input: the rows are there and the console opens.
    assert.ok((await opened.list.locator(".row").count()) > 0);
    await opened.page.locator("#console-toggle").click();
    await opened.page.locator("#console").waitFor({ state: "visible" });
  });

  test("the socket opens as the page loads, and the first frame comes once, with the rows", async () => {
    const { page } = opened;
    assert.equal(requests.filter((r) => pathOf(r).endsWith("boot.js")).length, 0, "the script is inline");
    const navigation = requests.find((r) => r.resourceType() === "document");
    const policy = (await navigation.response()).headers()["content-security-policy"];
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.doesNotMatch(policy, /unsafe-inline/);

    assert.equal(sockets.length, 1);
    const [socket] = sockets;
    // The scene is the one the page was drawn with.
    assert.match(socket.url, /\/ws\?hello&width=1200&scene=[0-9a-f]{32}&path=$/);
    assert.deepEqual(socket.sent.filter((m) => m.type === "hello"), [], "the hello went in the address");
    const whole = socket.received.filter((m) => m.type === "frame");
    assert.equal(whole.length, 1, "one whole frame, then differences");
    const list = whole[0].panes.find((pane) => pane.role === "primary").screen.table;
    assert.ok(list.sections.some((section) => section.cells.length > 0), "the first frame has the rows");
    assert.ok(socket.sent.some((m) => m.type === "ack" && m.seq === whole[0].seq));

    // Nothing that came before the module took the socket over was lost.
    const scene = socket.received.find((m) => m.type === "scene");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("domivo.scene")), scene.id);
    assert.ok((await page.locator("#console .console-lines li").count()) > 0);
    await page.waitForFunction(() => document.querySelector("#console .console-lines li .time")?.textContent.length > 0);
    assert.deepEqual(errors, []);
  });

  test("a reload takes the client from the browser's cache", async () => {
    const { page } = opened;
    await page.reload();
    await opened.list.locator(".row").first().waitFor();
    const entries = await page.evaluate(() =>
      performance.getEntriesByType("resource")
        .filter((e) => /\/client\.[0-9a-f]{16}\.(js|css)$/.test(new URL(e.name).pathname))
        .map((e) => ({ name: new URL(e.name).pathname, transferSize: e.transferSize })));
    assert.equal(entries.length, 2, JSON.stringify(entries));
    // Nothing sent over the network for either, not even a revalidation.
    for (const entry of entries) assert.equal(entry.transferSize, 0, entry.name);
    // The reloaded page names its scene in its socket's address and gets it back.
    const id = sockets[0].received.find((m) => m.type === "scene").id;
    const again = sockets[sockets.length - 1];
    assert.match(again.url, new RegExp(`\\?hello&width=1200&scene=${id}&path=$`));
    await page.waitForFunction(() => document.querySelector('.pane[data-role="primary"] .row'));
    assert.equal(again.received.find((m) => m.type === "scene")?.resumed, true);
    assert.deepEqual(errors, []);
  });
});
