// Accessory and service inspection in Chromium, against the real domivo with the demo home,
// tried as a new user would: open an accessory, a service and a bridged accessory; ask a
// device to identify itself; rename an accessory and a service.
// The tests run in order on one application.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, findRow, openDomivo, rowNamed } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

const waitIn = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10000 });
const titleOf = (pane) => pane.locator(".nav-title").textContent();
const paneTitleIs = (page, role, title) =>
  waitIn(page, ([r, t]) => document.querySelector(`.pane[data-role="${r}"] .nav-title`)?.textContent === t, [role, title]);

describe("inspecting accessories and services", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;

  // Scrolls the home list until the accessory's row is there, then opens it.
  async function openAccessory(name) {
    await (await findRow(page, list, name, { fromTop: false })).click();
  }

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("inspection", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("opening an accessory shows its facts, its services and the accessories behind it", async () => {
    await openAccessory("Passerelle Zigbee");
    await paneTitleIs(page, "secondary", "Bridge");
    assert.deepEqual(await detail.locator(".section-header").allTextContents(),
      ["Accessory Properties", "User Interactive Services", "Hidden Services", "Bridged Accessories"]);
    await rowNamed(detail, "Name").waitFor();
    assert.match(await rowNamed(detail, "Identifier").getAttribute("aria-label"), /^Identifier, [0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$/);
    assert.equal(await rowNamed(detail, "Is Reachable").getAttribute("aria-label"), "Is Reachable, YES");
    await rowNamed(detail, "Capteur porte d'entrée").waitFor();
  });

  test("identify asks the simulated device, says so in a banner, and the device's answer shows in the console pane", async () => {
    const identify = detail.getByRole("button", { name: "Identify" });
    assert.equal(await identify.isEnabled(), true);
    await identify.click();
    await waitIn(page, () => document.querySelector(".banner:not([hidden])")?.textContent === "Identifying \u201CPasserelle Zigbee\u201D\u2026");
    await page.getByRole("button", { name: "Console" }).click();
    await waitIn(page, () => document.querySelector("#console .console-lines")?.textContent.includes("Passerelle Zigbee blinks its status light"));
    await page.getByRole("button", { name: "Close the console" }).click();
  });

  test("a hidden service opens on the service screen", async () => {
    await rowNamed(detail, "Passerelle Zigbee").click();  // the accessory information service
    await paneTitleIs(page, "secondary", "Accessory Information Service");
    assert.deepEqual(await detail.locator(".section-header").allTextContents(), ["Service Properties", "Service Characteristics"]);
    assert.equal(await rowNamed(detail, "Is User Interactive").getAttribute("aria-label"), "Is User Interactive, NO");
    await detail.getByRole("button", { name: "Back to Bridge" }).click();
    await paneTitleIs(page, "secondary", "Bridge");
  });

  test("a bridged accessory opens on an accessory screen of its own", async () => {
    await rowNamed(detail, "Capteur porte d'entrée").click();
    await paneTitleIs(page, "secondary", "Bridged Sensor");
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row'))
      .some((r) => r.getAttribute("aria-label") === "Name, Capteur porte d'entrée"));
    await detail.getByRole("button", { name: "Back to Bridge" }).click();
    await paneTitleIs(page, "secondary", "Bridge");
  });

  test("renaming the accessory shows the new name in the home list and the detail pane", async () => {
    await rowNamed(detail, "Name").click();
    await paneTitleIs(page, "secondary", "Name");
    const field = detail.getByRole("textbox");
    assert.equal(await field.inputValue(), "Passerelle Zigbee");
    await field.fill("Passerelle de l'entrée");
    await detail.getByRole("button", { name: "Back to Bridge" }).click();
    await paneTitleIs(page, "secondary", "Bridge");
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row'))
      .some((r) => r.getAttribute("aria-label") === "Name, Passerelle de l'entrée"));
    await rowNamed(list, "Passerelle de l'entrée").waitFor();
    assert.equal(await rowNamed(list, "Passerelle Zigbee").count(), 0);
  });

  test("an empty name is refused: the name stays, the editor's field had the focus, and a banner says why", async () => {
    await rowNamed(detail, "Name").click();
    await paneTitleIs(page, "secondary", "Name");
    const field = detail.getByRole("textbox");
    await waitIn(page, () => document.activeElement?.classList.contains("text-field"));
    const border = await field.evaluate((f) => getComputedStyle(f).borderTopStyle);
    assert.notEqual(border, "none", "the field shows where it is");
    await field.fill("");
    await detail.getByRole("button", { name: "Back to Bridge" }).click();
    await paneTitleIs(page, "secondary", "Bridge");
    const banner = page.getByRole("status").filter({ hasText: "Could not rename" });
    await banner.waitFor();
    assert.equal(await banner.textContent(), "Could not rename \u201CPasserelle de l'entr\u00E9e\u201D. The name is not valid: it is blank.");
    assert.equal(await banner.getAttribute("aria-live"), "assertive");
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row'))
      .some((r) => r.getAttribute("aria-label") === "Name, Passerelle de l'entrée"));
  });

  test("renaming a service shows the new name on the service and accessory screens", async () => {
    await rowNamed(detail, "Protocol Information").click();
    await paneTitleIs(page, "secondary", "Custom Service");
    await rowNamed(detail, "User Assigned Name").click();
    await paneTitleIs(page, "secondary", "Name");
    await detail.getByRole("textbox").fill("Protocole Zigbee");
    await detail.getByRole("button", { name: "Back to Custom Service" }).click();
    await paneTitleIs(page, "secondary", "Custom Service");
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row'))
      .some((r) => r.getAttribute("aria-label") === "User Assigned Name, Protocole Zigbee"));
    await detail.getByRole("button", { name: "Back to Bridge" }).click();
    await paneTitleIs(page, "secondary", "Bridge");
    await rowNamed(detail, "Protocole Zigbee").waitFor();
    assert.equal(await titleOf(detail), "Bridge");
  });
});
