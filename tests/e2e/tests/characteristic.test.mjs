// Characteristic values and the automation bench in Chromium, against the real domivo with
// the demo home, tried as a new user would: switch a light on and off, drag a brightness
// slider, pick a thermostat mode, watch a value change live, and run the bench from the
// characteristic screen while the console pane shows its messages.
// The tests run in order on one application.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, openDomivo, startDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("characteristic values and the automation bench", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;
  const sentMessages = [];

  const waitIn = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
  const titleIs = (title) =>
    waitIn((t) => document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent === t, title);
  // The characteristic row of the service screen whose name label reads `name`.
  const cellOf = (name) =>
    detail.locator('.row[data-class="CharacteristicCell"]', {
      has: page.locator('[data-identifier="nameLabel"]', { hasText: exactly(name) }),
    });
  const valueLabelOf = (name) => cellOf(name).locator('[data-identifier="valueLabel"]');
  // The detail text of a fact row of the characteristic screen.
  const factOf = (label) =>
    detail.locator(".row.style-value1", { has: page.locator(".row-text", { hasText: exactly(label) }) }).locator(".row-detail");
  const consoleText = () => page.locator("#console .console-lines").textContent();
  const consoleHas = (text, timeout) =>
    waitIn((t) => document.querySelector("#console .console-lines")?.textContent.includes(t), text, timeout);

  async function openAccessory(name) {
    await (await findRow(page, list, name, { fromTop: false })).click();
    await waitIn((n) => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === n), name);
  }

  // Opens the accessory's service whose type line reads `type` ("Lightbulb Service").
  async function openService(accessory, type) {
    await openAccessory(accessory);
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly(type) }) }).click();
    await titleIs(type);
  }

  async function openCharacteristic(name, title = name) {
    await cellOf(name).locator('[data-identifier="nameLabel"]').click();
    await titleIs(title);
  }

  async function goBack() {
    await detail.locator(".navbar .back").click();
  }

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("characteristic", {
      demo: true,
      // The page's last messages to the server, for a failure to show what the page sent.
      beforeOpen: (p) => p.on("websocket", (ws) => ws.on("framesent", (f) => {
        sentMessages.push(String(f.payload));
        sentMessages.splice(0, sentMessages.length - 30);
      })),
    }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("a light switches off and on again", async () => {
    await openService("Lampe du salon", "Lightbulb Service");
    const power = detail.getByRole("switch", { name: "Power State" });
    await power.waitFor();
    assert.equal(await power.isChecked(), true);
    // A switch row shows no value text beside it.
    assert.equal(await valueLabelOf("Power State").isHidden(), true);

    await power.click();
    await waitIn(() => !document.querySelector('.pane[data-role="secondary"] [data-identifier="toggle"][aria-label="Power State"]')?.checked);
    await openCharacteristic("Power State");
    await waitIn(() => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).some(
      (r) => r.querySelector(".row-text")?.textContent === "Value" && r.querySelector(".row-detail")?.textContent === "NO"));
    await goBack();
    await titleIs("Lightbulb Service");

    await power.click();
    await openCharacteristic("Power State");
    await waitIn(() => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).some(
      (r) => r.querySelector(".row-text")?.textContent === "Value" && r.querySelector(".row-detail")?.textContent === "YES"));
    await goBack();
    await titleIs("Lightbulb Service");
  });

  test("the brightness follows the slider once it is let go", async () => {
    const slider = detail.getByRole("slider", { name: "Brightness" });
    await slider.focus();
    await page.keyboard.press("End");
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Brightness,"] [data-identifier="valueLabel"]')?.textContent === "100%");
    assert.equal(Number(await slider.inputValue()), 1);
    await page.keyboard.press("Home");
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Brightness,"] [data-identifier="valueLabel"]')?.textContent === "0%");
    assert.equal(Number(await slider.inputValue()), 0);

    // A drag with the pointer: once let go, the value read back from the lamp sits beside it.
    // The press starts inside the track, not at its very edge: the row's value text beside
    // the slider can still change width (a reload shows "—" until the value is read back).
    const box = await slider.boundingBox();
    await page.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2);
    await page.mouse.down();
    for (const share of [0.2, 0.4, 0.6]) await page.mouse.move(box.x + box.width * share, box.y + box.height / 2);
    await page.mouse.up();
    // Every step of the drag was a write, each confirmed only once the database has it on
    // disk: on a busy machine the last confirmation can take a while.
    const settled = () => {
      const row = document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Brightness,"]');
      const position = Number(row?.querySelector('input[type="range"]')?.value);
      const text = row?.querySelector('[data-identifier="valueLabel"]')?.textContent;
      return position > 0.3 && position < 0.9 && text === `${Math.round(position * 100)}%`;
    };
    await waitIn(settled, undefined, 30000).catch(async (error) => {
      const seen = await page.evaluate(() => {
        const row = document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Brightness,"]');
        return {
          screen: document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent,
          rows: Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).map((r) => r.getAttribute("aria-label")),
          position: row?.querySelector('input[type="range"]')?.value,
          text: row?.querySelector('[data-identifier="valueLabel"]')?.textContent,
        };
      });
      throw new Error(`the slider and its value did not settle together: ${JSON.stringify(seen)} (${error.message}); the page sent: ${sentMessages.join(" ")}`);
    });
  });

  test("a thermostat mode is picked from its segments", async () => {
    await openService("Thermostat du salon", "Thermostat Service");
    const modes = cellOf("Target Heating Cooling State").getByRole("tab");
    assert.deepEqual(await modes.allTextContents(), ["0", "1", "2", "3"]);
    await cellOf("Target Heating Cooling State").getByRole("tab", { name: "2" }).click();
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Target Heating Cooling State,"] [role="tab"][aria-selected="true"]')?.textContent === "2");
    await openCharacteristic("Target Heating Cooling State");
    await waitIn(() => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).some(
      (r) => r.querySelector(".row-text")?.textContent === "Value" && r.querySelector(".row-detail")?.textContent === "2"));
    await goBack();
    await titleIs("Thermostat Service");

    // The target temperature's slider starts at its minimum of 10 °C.
    const target = detail.getByRole("slider", { name: "Target Temperature" });
    await target.focus();
    await page.keyboard.press("Home");
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] .row[aria-label^="Target Temperature,"] [data-identifier="valueLabel"]')?.textContent === "10.0°C");
  });

  test("a characteristic screen follows a drifting reading live", async () => {
    await openService("Bouilloire", "Outlet Service");
    const power = detail.getByRole("switch", { name: "Power State" });
    if (!(await power.isChecked())) await power.click();
    await openCharacteristic("Power (W)");
    const value = factOf("Value");
    await waitIn(() => /^\d/.test(Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).find(
      (r) => r.querySelector(".row-text")?.textContent === "Value")?.querySelector(".row-detail")?.textContent ?? ""));
    const first = await value.textContent();
    // The meter drifts every ten seconds while the kettle is on.
    await waitIn((before) => {
      const row = Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row')).find((r) => r.querySelector(".row-text")?.textContent === "Value");
      return row && row.querySelector(".row-detail")?.textContent !== before;
    }, first, 45000);
    assert.notEqual(await value.textContent(), first);
  });

  test("the bench builds the carbon-dioxide triggers and lists them elsewhere", async () => {
    await openService("Capteur CO₂ du bureau", "Carbon Dioxide Sensor Service");
    await openCharacteristic("Carbon Dioxide Level");
    await detail.getByRole("button", { name: "Automatisme" }).click();
    // The bench writes only to the log: its button opens the console pane by itself.
    await page.locator("#console").waitFor();
    await consoleHas("Fin de enable sans erreur");
    const text = await consoleText();
    for (const line of ["Valeur: ", "Liste Actions: Ambiance Zen", "==>Home: ", "==>event: ", "==>eventTrigger: ",
                        "Début de completionHandler addTrigger", "Fin de addActionSet sans erreur"]) {
      assert.ok(text.includes(line), `the console shows ${line}`);
    }
    await waitIn(() => (document.querySelector("#console .console-lines")?.textContent.match(/Fin de enable sans erreur/g) || []).length === 2);

    // On any other characteristic the bench lists the home's triggers, the new ones included.
    await page.locator("#console .console-clear").click();
    await page.getByRole("button", { name: "Close the console" }).click();
    await goBack();
    await titleIs("Carbon Dioxide Sensor Service");
    await openCharacteristic("Carbon Dioxide Detected");
    await detail.getByRole("button", { name: "Automatisme" }).click();
    // The bench writes only to the log: its button opens the console pane by itself.
    await page.locator("#console").waitFor();
    await consoleHas("Nom: Test de déclencheur horaire avec prédicats et finQuenzel");
    const listing = await consoleText();
    assert.ok(listing.includes("Nom: Test de déclencheur sur prédicats avec finQuenzel"));
    assert.ok(listing.includes("Évenements de fin: "));
    assert.ok(listing.includes("Predicat: time >= {hour: 8, minute: 30} AND time < {hour: 19, minute: 45}"));
    await page.getByRole("button", { name: "Close the console" }).click();
  });

  test("the bench's triggers are still listed after a restart", async () => {
    await app.stop();
    app = await startDomivo(dir, { demo: true });
    await page.goto(app.url);
    await list.locator(".row").first().waitFor();
    await openService("Capteur CO₂ du bureau", "Carbon Dioxide Sensor Service");
    await openCharacteristic("Carbon Dioxide Detected");
    await detail.getByRole("button", { name: "Automatisme" }).click();
    // The bench writes only to the log: its button opens the console pane by itself.
    await page.locator("#console").waitFor();
    await consoleHas("Nom: Test de déclencheur horaire avec prédicats et finQuenzel");
    const listing = await consoleText();
    assert.ok(listing.includes("Nom: Test de déclencheur sur prédicats avec finQuenzel"));
    // Linked and enabled before the restart, and kept so.
    assert.match(listing, /EventTrigger\(name: "Test de déclencheur sur prédicats avec finQuenzel", enabled: YES, actionSets: \["Ambiance Zen"\]/);
  });
});
