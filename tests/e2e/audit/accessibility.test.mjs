// axe-core on every screen of the demo home, at a phone's width and a desktop's, in the light
// and the dark theme: no serious or critical violation. axe is read from node_modules and run
// inside the page (the display's policy forbids loading scripts from elsewhere).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { closeDomivo, openDomivo } from "../harness.mjs";
import { everyScreen } from "../screens.mjs";

const binary = process.env.DOMIVO_BINARY;
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The serious and critical violations on the page as it stands, one line each.
async function violations(page, rules) {
  return page.evaluate(async (rules) => {
    const options = { resultTypes: ["violations"], ...(rules ? { runOnly: { type: "rule", values: rules } } : {}) };
    const result = await window.axe.run(document, options);
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")}: ${n.failureSummary.split("\n").slice(1).join(" ").trim()}`));
  }, rules);
}

describe("accessibility of every screen", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  for (const width of [390, 1280]) {
    describe(`at ${width} px`, () => {
      let opened;
      before(async () => {
        opened = await openDomivo(`axe-${width}`, { demo: true, width, height: 800, firstRowIn: "page" });
        await opened.page.emulateMedia({ reducedMotion: "reduce" });
        await opened.page.evaluate(axeSource);
      });
      after(() => closeDomivo(opened));

      test("no serious or critical violation, light and dark", async () => {
        const { page } = opened;
        const found = new Set();
        await everyScreen(page, async (screen) => {
          await page.emulateMedia({ colorScheme: "light" });
          for (const v of await violations(page)) found.add(`${screen} (light): ${v}`);
          // Only colours change with the theme.
          await page.emulateMedia({ colorScheme: "dark" });
          for (const v of await violations(page, ["color-contrast"])) found.add(`${screen} (dark): ${v}`);
          await page.emulateMedia({ colorScheme: "light" });
        });
        assert.deepEqual([...found], []);
      });
    });
  }
});
