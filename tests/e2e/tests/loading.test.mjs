// How the page loads, in Chromium against the real domivo with the demo home: the client
// comes as one stylesheet and one module under content-hashed names (none of the separate
// modules is fetched), those two are kept by the browser and not asked for again on a
// reload, while the page itself is revalidated; and the joined client runs without errors.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("loading the page", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let opened;
  const requests = [];
  const errors = [];

  before(async () => {
    opened = await openDomivo("loading", {
      demo: true,
      beforeOpen: (page) => {
        page.on("request", (request) => requests.push(request));
        page.on("pageerror", (error) => errors.push(error));
        page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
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
    assert.equal((await document.response()).headers()["cache-control"], "no-cache");
    assert.deepEqual(errors, []);
    // The joined client draws the home and takes input: the rows are there and the console opens.
    assert.ok((await opened.list.locator(".row").count()) > 0);
    await opened.page.locator("#console-toggle").click();
    await opened.page.locator("#console").waitFor({ state: "visible" });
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
    assert.deepEqual(errors, []);
  });
});
