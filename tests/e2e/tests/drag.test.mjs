// A mouse drag on a slider in Chromium, against the real domivo with the demo home: the
// thumb goes where the pointer is as each move arrives, each move's value reaches the lamp
// once and in order, and the row ends on the lamp's value. Run twice: with the moves taken as
// they arrive (pointerrawupdate), and in a page without them, where the browser's own drag
// hands them over at each display frame.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, openDomivo, settledBox } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("a slider dragged with the mouse", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let opened;

  before(async () => {
    opened = await openDomivo("drag", { demo: true });
  });

  after(() => closeDomivo(opened ?? {}));

  // A page on the lamp's service screen that records the slider messages it sends.
  async function openLamp({ rawMoves }) {
    const page = await opened.browser.context.newPage();
    if (!rawMoves) {
      await page.addInitScript(() => {
        for (const holder of [window, Window.prototype, EventTarget.prototype]) delete holder.onpointerrawupdate;
      });
    }
    const sent = [];
    let released;
    const release = new Promise((resolve) => { released = resolve; });
    page.on("websocket", (ws) => ws.on("framesent", (f) => {
      const message = JSON.parse(String(f.payload));
      if (message.type === "slide" || message.type === "release") sent.push(message);
      if (message.type === "release") released();
    }));
    await page.goto(opened.app.url);
    const list = page.locator('.pane[data-role="primary"]');
    const detail = page.locator('.pane[data-role="secondary"]');
    await (await findRow(page, list, "Lampe du salon")).click();
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Lightbulb Service") }) }).click();
    const row = detail.locator('.row[aria-label^="Brightness,"]');
    const slider = row.locator('input[type="range"]');
    await slider.waitFor();
    return { page, sent, release, slider, label: row.locator('[data-identifier="valueLabel"]') };
  }

  for (const rawMoves of [true, false]) {
    test(`each move is sent once, in order, and shown as the lamp holds it (${rawMoves ? "moves as they arrive" : "moves at display frames"})`, async () => {
      const { page, sent, release, slider, label } = await openLamp({ rawMoves });
      try {
        assert.equal(await page.evaluate(() => "onpointerrawupdate" in window), rawMoves);
        const box = await settledBox(page, '.pane[data-role="secondary"] .row[aria-label^="Brightness,"] input[type="range"]');
        const y = box.y + box.height / 2;
        // Where the browser's thumb (16 px wide) stands with its centre under the pointer.
        const shareAt = (x) => Math.min(1, Math.max(0, (x - box.x - 8) / (box.width - 16)));
        const shownFor = (value) => `${Math.round(value * 100)}%`;
        const xs = [0.15, 0.3, 0.42, 0.55, 0.7, 0.85].map((share) => box.x + 8 + share * (box.width - 16));

        await page.mouse.move(box.x + 8 + 0.05 * (box.width - 16), y);
        await page.mouse.down();
        const positions = [Number(await slider.inputValue())];
        for (const x of xs) {
          await page.mouse.move(x, y);
          // The thumb is under the pointer as soon as the move is handled, before any answer.
          const position = Number(await slider.inputValue());
          assert.ok(Math.abs(position - shareAt(x)) < 0.02, `the thumb stands at ${position} for a pointer at ${shareAt(x)}`);
          positions.push(position);
          await page.waitForFunction(([el, text]) => el.textContent === text, [await label.elementHandle(), shownFor(position)], { timeout: 10000 });
        }
        await page.mouse.up();
        await release;
        const last = positions.at(-1);
        assert.equal(await page.evaluate(() => document.activeElement?.type), "range", "the slider has the keyboard");

        // The press's value, each move's once (none again from the frame-aligned move), the
        // final value with the release.
        const values = sent.filter((m) => m.type === "slide").map((m) => m.value);
        assert.deepEqual(values, [...positions, last]);
        for (let i = 1; i < positions.length; i++) assert.ok(values[i] > values[i - 1], `the values go up: ${values}`);
        assert.equal(sent.filter((m) => m.type === "release").length, 1);
        assert.equal(sent.at(-1).type, "release");
        // Let go, the thumb stands where the lamp's value puts it, beside that value.
        await page.waitForFunction(([input, text]) => Math.abs(Number(input.value) - Number.parseInt(text.textContent, 10) / 100) < 1e-6,
          [await slider.elementHandle(), await label.elementHandle()], { timeout: 10000 });
        assert.equal(await label.textContent(), shownFor(last));

        // The keyboard still moves it.
        await page.keyboard.press("Home");
        await page.waitForFunction((el) => el.textContent === "0%", await label.elementHandle(), { timeout: 10000 });
      } finally {
        await page.close();
      }
    });
  }
});
