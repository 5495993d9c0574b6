// What one value change costs the page: the brightness of a lamp moved from the keyboard
// travels back as a small difference (not a whole frame), and the page changes only what
// shows the new value, inside that one row, leaving every other element untouched.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const MOST_BYTES = 300;

describe("a value change on a visible row", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;
  const received = [];  // every message the page got: { at, text }
  const sent = [];      // every message the page sent

  const waitIn = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
  const rowSelector = '.pane[data-role="secondary"] .row[aria-label^="Brightness,"]';

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("frames", {
      demo: true,
      beforeOpen: (p) => p.on("websocket", (ws) => {
        ws.on("framereceived", (f) => received.push(String(f.payload)));
        ws.on("framesent", (f) => sent.push(String(f.payload)));
      }),
    }));
    await (await findRow(page, list, "Lampe du salon", { fromTop: false })).click();
    await detail.locator('.row[data-class="ServiceCell"]', {
      has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Lightbulb Service") }),
    }).click();
    await page.locator(rowSelector).waitFor();
  });

  after(() => closeDomivo({ dir, app, browser }));

  // Every frame received has been acknowledged and drawn.
  async function settled() {
    await waitIn(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
    const last = received.filter((m) => m.includes('"seq"')).map((m) => JSON.parse(m).seq).pop();
    if (last !== undefined) {
      const acked = () => sent.some((m) => m === JSON.stringify({ type: "ack", seq: last }));
      for (let i = 0; i < 100 && !acked(); i++) await waitIn(() => new Promise((r) => requestAnimationFrame(() => r(true))));
    }
  }

  // Moves the slider to one end by the keyboard and waits until the row shows `text`; gives
  // the messages received meanwhile and the page's mutations.
  async function press(key, text) {
    await settled();
    const from = received.length;
    await page.evaluate((selector) => {
      const row = document.querySelector(selector);
      const describe = (node) => {
        const el = node.nodeType === 1 ? node : node.parentElement;
        return { inRow: row.contains(node), identifier: el?.closest("[data-identifier]")?.dataset.identifier ?? null,
          element: `${el?.tagName}.${el?.className}` };
      };
      window.__mutations = [];
      window.__observer?.disconnect();
      window.__observer = new MutationObserver((records) => {
        for (const r of records) window.__mutations.push({ type: r.type, attribute: r.attributeName, ...describe(r.target) });
      });
      window.__observer.observe(document.getElementById("app"), { subtree: true, childList: true, attributes: true, characterData: true });
    }, rowSelector);
    await page.locator(`${rowSelector} input[type="range"]`).focus();
    await page.keyboard.press(key);
    await waitIn(([selector, t]) => document.querySelector(selector)?.querySelector('[data-identifier="valueLabel"]')?.textContent === t,
      [rowSelector, text]);
    await settled();
    const mutations = await page.evaluate(() => {
      window.__observer.disconnect();
      return window.__mutations;
    });
    return { messages: received.slice(from).filter((m) => m.includes('"seq"')), mutations };
  }

  test("travels as a difference of a few hundred bytes and changes only its row's value text", async () => {
    // A device elsewhere in the home may change on its own meanwhile (the demo's devices
    // live); a try whose messages touched anything but the open service's pane is made again.
    let outcome = null;
    for (let attempt = 0; attempt < 3 && !outcome; attempt++) {
      for (const [key, text] of [["End", "100%"], ["Home", "0%"]]) {
        const result = await press(key, text);
        const patches = result.messages.map((m) => JSON.parse(m));
        const elsewhere = patches.some((p) => p.type !== "patch" || p.ops.some(([path]) => path[0] !== "panes" || path[1] !== 1));
        if (!elsewhere) {
          outcome = result;
          break;
        }
      }
    }
    assert.ok(outcome, "every try was disturbed by other changes or came as whole frames");
    const bytes = outcome.messages.reduce((n, m) => n + Buffer.byteLength(m), 0);
    assert.ok(outcome.messages.length >= 1, "the change arrived");
    assert.ok(bytes <= MOST_BYTES, `${bytes} bytes for one value change: ${outcome.messages.join(" ")}`);

    // The new text of the value label, and the row's accessible name that reads it out:
    // nothing outside the row, no classes or data-* rewritten.
    const outside = outcome.mutations.filter((m) => !m.inRow);
    assert.deepEqual(outside, [], "mutations outside the changed row");
    // The slider marks itself while the key moves it (data-touched, until its change event):
    // the page's own record of the gesture, not the frame's doing.
    const attributes = outcome.mutations.filter((m) => m.type === "attributes" && !(m.identifier === "slider" && m.attribute === "data-touched"))
      .map((m) => m.attribute);
    assert.ok(attributes.every((a) => a === "aria-label"), `attributes rewritten: ${JSON.stringify(outcome.mutations)}`);
    const texts = outcome.mutations.filter((m) => m.type !== "attributes");
    assert.ok(texts.length >= 1 && texts.every((m) => m.identifier === "valueLabel"), JSON.stringify(outcome.mutations));
  });
});
