// The Automations screen in Chromium, against the real domivo with the demo home: after the
// bench built its carbon-dioxide triggers, the list shows them beside the demo's own, "Run
// now" on one of them turns on the lamp its action set writes, and a trigger's switch
// disables it. The tests run in order on one application.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const triggerA = "Test de déclencheur sur prédicats avec finQuenzel";
const triggerB = "Test de déclencheur horaire avec prédicats et finQuenzel";

describe("the Automations screen", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;

  const waitIn = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
  const paneTitleIs = (role, title) =>
    waitIn(([r, t]) => document.querySelector(`.pane[data-role="${r}"] .nav-title`)?.textContent === t, [role, title]);
  const triggerRow = (name) =>
    list.locator('.row[data-class="TriggerCell"]', {
      has: page.locator('[data-identifier="nameLabel"]', { hasText: exactly(name) }),
    });
  // Opens a trigger by a tap near the start of its row, away from its switch.
  const openTrigger = async (name) => {
    await triggerRow(name).click({ position: { x: 24, y: 12 } });
    await paneTitleIs("secondary", name);
  };
  const consoleHas = (text, timeout) =>
    waitIn((t) => document.querySelector("#console .console-lines")?.textContent.includes(t), text, timeout);

  async function openService(accessory, type) {
    await (await findRow(page, list, accessory, { fromTop: false })).click();
    await waitIn((n) => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === n), accessory);
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly(type) }) }).click();
    await paneTitleIs("secondary", type);
  }

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("automations", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("the list shows the bench's triggers once the bench ran", async () => {
    await openService("Capteur CO₂ du bureau", "Carbon Dioxide Sensor Service");
    await detail.locator('.row[data-class="CharacteristicCell"]', {
      has: page.locator('[data-identifier="nameLabel"]', { hasText: exactly("Carbon Dioxide Level") }),
    }).locator('[data-identifier="nameLabel"]').click();
    await paneTitleIs("secondary", "Carbon Dioxide Level");
    await detail.getByRole("button", { name: "Automatisme" }).click();
    await page.getByRole("button", { name: "Console", exact: true }).click();
    await waitIn(() => (document.querySelector("#console .console-lines")?.textContent.match(/Fin de enable sans erreur/g) || []).length === 2);
    await page.getByRole("button", { name: "Close the console" }).click();

    await list.getByRole("button", { name: "Automations", exact: true }).click();
    await paneTitleIs("primary", "Automations");
    for (const name of ["Réveil en douceur", "Aérer le bureau", triggerA, triggerB]) await triggerRow(name).waitFor();
    // Both are enabled, and the timed one says when it fires next.
    assert.equal(await list.getByRole("switch", { name: triggerA }).isChecked(), true);
    assert.equal(await list.getByRole("switch", { name: triggerB }).isChecked(), true);
    assert.match(await triggerRow(triggerB).locator('[data-identifier="timesLabel"]').textContent(),
      /^Last: never · Next: (today|tomorrow) 08:30$/);
  });

  test("Run now turns on the lamp of the trigger's action set", async () => {
    // The living-room lamp is switched off first, on its service screen.
    await list.locator(".navbar .back").click();
    await paneTitleIs("primary", "Home");
    const lamp = () => openService("Lampe du salon", "Lightbulb Service");
    const powerIs = (on) => waitIn((wanted) =>
      document.querySelector('.pane[data-role="secondary"] [data-identifier="toggle"][aria-label="Power State"]')?.checked === wanted, on);
    await lamp();
    const power = detail.getByRole("switch", { name: "Power State" });
    if (await power.isChecked()) await power.click();
    await powerIs(false);

    // Trigger A runs "Ambiance Zen", which switches that lamp on. The trigger opens in the
    // detail pane, in plain words.
    await list.getByRole("button", { name: "Automations", exact: true }).click();
    await paneTitleIs("primary", "Automations");
    await openTrigger(triggerA);
    const rows = await detail.locator(".row").allTextContents();
    assert.ok(rows.some((text) => text.includes("Carbon dioxide level of Capteur CO₂ du bureau rises above 850 ppm")), rows.join("\n"));
    assert.ok(rows.some((text) => text.includes("Between 08:30 and 19:45")), rows.join("\n"));
    await detail.getByRole("button", { name: "Run now", exact: true }).click();
    await page.getByRole("button", { name: "Console", exact: true }).click();
    await consoleHas(`Trigger "${triggerA}" fired on a request to run it now`);
    await consoleHas(`Trigger "${triggerA}", action set "Ambiance Zen": 5 of 5 writes succeeded`);
    await page.getByRole("button", { name: "Close the console" }).click();
    // The list says it fired, and the lamp is on.
    await waitIn((name) => Array.from(document.querySelectorAll('.pane[data-role="primary"] .row[data-class="TriggerCell"]'))
      .some((r) => r.querySelector('[data-identifier="nameLabel"]')?.textContent === name &&
        /^Last: today \d\d:\d\d/.test(r.querySelector('[data-identifier="timesLabel"]')?.textContent ?? "")), triggerA);
    await list.locator(".navbar .back").click();
    await paneTitleIs("primary", "Home");
    await lamp();
    await powerIs(true);
  });

  test("a trigger's switch disables it", async () => {
    await list.getByRole("button", { name: "Automations", exact: true }).click();
    await paneTitleIs("primary", "Automations");
    const toggle = list.getByRole("switch", { name: triggerB });
    await toggle.click();
    await waitIn((name) => {
      const row = Array.from(document.querySelectorAll('.pane[data-role="primary"] .row[data-class="TriggerCell"]'))
        .find((r) => r.querySelector('[data-identifier="nameLabel"]')?.textContent === name);
      return row && !row.querySelector('[data-identifier="enabledSwitch"]')?.checked &&
        row.querySelector('[data-identifier="timesLabel"]')?.textContent === "Last: never · Next: —";
    }, triggerB);
    // The trigger's own screen says so too.
    await openTrigger(triggerB);
    await waitIn(() => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).some(
      (r) => r.querySelector(".row-text")?.textContent === "Enabled" && r.querySelector(".row-detail")?.textContent === "NO"));
  });
});
