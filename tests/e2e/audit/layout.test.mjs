// The layout of every screen of the demo home at a small phone's width (320), a phone's (390),
// a tablet's (768) and a desktop's (1280), light and dark: no two visible texts or controls
// overlap, every segment of a segmented control is inside it, nothing leaves its row, and no
// value is cut short while its label is whole (see layout-faults.mjs).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, openDomivo } from "../harness.mjs";
import { everyScreen } from "../screens.mjs";
import { layoutFaults } from "../layout-faults.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("the layout of every screen", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  for (const width of [320, 390, 768, 1280]) {
    describe(`at ${width} px`, () => {
      let opened;
      before(async () => {
        opened = await openDomivo(`layout-${width}`, { demo: true, width, height: 800, firstRowIn: "page" });
        await opened.page.emulateMedia({ reducedMotion: "reduce" });
      });
      after(() => closeDomivo(opened));

      test("light and dark: nothing overlaps, is cut off or leaves its row", async () => {
        const { page } = opened;
        const faults = [];
        await everyScreen(page, async (screen) => {
          for (const colorScheme of ["light", "dark"]) {
            await page.emulateMedia({ colorScheme });
            for (const fault of await page.evaluate(layoutFaults)) faults.push(`${screen} (${colorScheme}): ${fault}`);
          }
        });
        assert.deepEqual(faults, []);
      });
    });
  }
});
