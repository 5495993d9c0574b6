// The console pane's input line, tried as a person would: help lists the commands, and
// `sim unreachable "…"` makes a simulated lamp drop out, so its row says "Not Responding"
// until `sim reachable "…"` brings it back.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, findRow, openDomivo, untilNotResponding } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const lamp = "Lampe du salon";

const untilMarker = (page, shown) => untilNotResponding(page, lamp, shown);

// Waits until a console line holds the text.
const untilLine = (page, text) => page.waitForFunction((text) =>
  Array.from(document.querySelectorAll(".console-lines li .text")).some((l) => l.textContent.includes(text)),
text, { timeout: 10000 });

describe("the console's commands", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;

  before(async () => {
    ({ dir, app, browser, page, list } = await openDomivo("console", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("help lists the commands, and sim unreachable makes the lamp's row Not Responding", async () => {
    const row = await findRow(page, list, lamp);
    assert.equal(await row.count(), 1, `a row for ${lamp}`);
    assert.doesNotMatch(await row.getAttribute("aria-label"), /Not Responding/);

    await page.getByRole("button", { name: "Console" }).click();
    const input = page.getByRole("textbox", { name: "Command" });
    await input.fill("help");
    await input.press("Enter");
    await untilLine(page, "sim unreachable");
    assert.equal(await input.inputValue(), "", "the line is emptied once sent");

    await input.fill(`sim unreachable "${lamp}"`);
    await input.press("Enter");
    await untilMarker(page, true);
    await untilLine(page, `\u201C${lamp}\u201D is now out of reach`);

    // A mistake is answered on the console and changes nothing.
    await input.fill(`sim unreachable "Lampe du grenier"`);
    await input.press("Enter");
    await untilLine(page, "is named \u201CLampe du grenier\u201D");

    // The command typed before comes back with the up arrow.
    await input.press("ArrowUp");
    await input.press("ArrowUp");
    assert.equal(await input.inputValue(), `sim unreachable "${lamp}"`);
    await input.fill(`sim reachable "${lamp}"`);
    await input.press("Enter");
    await untilMarker(page, false);
  });
});
