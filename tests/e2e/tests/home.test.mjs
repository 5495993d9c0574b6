// The home browser in Chromium, against the real domivo, tried as a new user would: the demo
// home grouped by room, then by category; an unreachable accessory's marker; deleting an
// accessory with the row's delete button; adding one through the platform's set-up sheet
// (after a wrong code, which the sheet refuses and stays open);
// and, with an empty database, creating the first home through the "Add a Home" alert, which
// asks again after a blank name.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, findRow, openDomivo, rowNamed } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

const waitIn = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10000 });
const headersOf = (pane) => pane.locator(".section-header").allTextContents();
// The list's section headers as shown now.
const listHeaders = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('.pane[data-role="primary"] .section-header')).map((h) => h.textContent));


const alertBox = (page) => page.locator('[role="alertdialog"]');
const alertAction = (page, title) => alertBox(page).locator(".alert-action", { hasText: title });

// The set-up sheet: pick the first accessory offered, type the code its label shows, pick a
// room. Returns the accessory's name. `beforeCode` runs at the code step, before the right
// code is typed.
async function setUpFirstNearbyAccessory(page, roomIndex = 0, beforeCode = async () => {}) {
  await page.getByRole("button", { name: "Add" }).click();
  await alertBox(page).waitFor();
  const offered = alertBox(page).locator(".alert-action:not(.cancel)");
  const name = (await offered.first().textContent()).trim();
  await offered.first().click();
  await waitIn(page, () => /\d{3}-\d{2}-\d{3}/.test(document.querySelector(".alert-message")?.textContent || ""));
  const code = (await alertBox(page).locator(".alert-message").textContent()).match(/\d{3}-\d{2}-\d{3}/)[0];
  await beforeCode(code);
  await alertBox(page).locator(".alert-field").fill(code);
  await alertAction(page, "Next").click();
  await waitIn(page, () => document.querySelector(".alert-title")?.textContent === "Choose a Room");
  await alertBox(page).locator(".alert-action:not(.cancel)").nth(roomIndex).click();
  await alertBox(page).waitFor({ state: "detached" });
  return name;
}

describe("the home browser with the demo home", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;

  before(async () => {
    ({ dir, app, browser, page, list } = await openDomivo("home", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("a fresh database shows the demo home grouped by room, in name order", async () => {
    const headers = await listHeaders(page);
    assert.ok(headers.length >= 3, `room sections: ${headers}`);
    assert.ok(headers.includes("Bureau"), `room sections: ${headers}`);
    assert.deepEqual(headers, [...headers].sort(), "rooms stand in the order of their names");
    assert.equal(await page.getByRole("tab", { name: "Rooms" }).getAttribute("aria-selected"), "true");
  });

  test("switching to Categories regroups the accessories by type", async () => {
    await page.getByRole("tab", { name: "Categories" }).click();
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="primary"] .section-header'))
      .some((h) => h.textContent === "Lightbulb"));
    const headers = await listHeaders(page);
    assert.ok(headers.includes("Sensor"), `category sections: ${headers}`);
    assert.ok(!headers.includes("Bureau"), `category sections: ${headers}`);
    // Grouped by category, the second line gives the room.
    const lamp = await findRow(page, list, "Desk Lamp");
    assert.equal(await lamp.getAttribute("aria-label"), "Desk Lamp, Bureau");

    await page.getByRole("tab", { name: "Rooms" }).click();
    await waitIn(page, () => Array.from(document.querySelectorAll('.pane[data-role="primary"] .section-header'))
      .some((h) => h.textContent === "Bureau"));
  });

  test("an accessory that cannot be reached carries the marker", async () => {
    const row = await findRow(page, list, "Thermomètre extérieur");
    assert.match(await row.getAttribute("aria-label"), /Not Responding/);
    const lamp = await findRow(page, list, "Desk Lamp");
    assert.doesNotMatch(await lamp.getAttribute("aria-label"), /Not Responding/);
  });

  test("the row's delete button asks first, naming the accessory, and Remove removes it", async () => {
    const row = await findRow(page, list, "Bouilloire");
    // Rows that cannot be removed have no delete button at all (the home list's can).
    assert.equal(await page.locator('.pane[data-role="secondary"]').getByRole("button", { name: /^Delete/ }).count(), 0);
    await row.click({ button: "right" });  // reveals the delete button, as a swipe does
    const remove = list.getByRole("button", { name: "Delete Bouilloire" });
    await remove.click();
    // The row keeps its name in view while the button shows.
    const dialog = page.getByRole("alertdialog", { name: "Remove \u201CBouilloire\u201D?" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await row.count(), 1, "Cancel keeps it");

    await row.click({ button: "right" });
    const box = await row.locator(".view-label.role-title").boundingBox();
    const rowBox = await row.boundingBox();
    assert.ok(box.x >= rowBox.x && box.width > 40, "the name stays in view beside the delete button");
    await remove.click();
    await dialog.getByRole("button", { name: "Remove" }).click();
    await row.waitFor({ state: "detached" });
    assert.equal(await (await findRow(page, list, "Bouilloire")).count(), 0);
  });

  test("a wrong set-up code keeps the sheet at the code step, says so there and in a banner; the right one adds the accessory", async () => {
    const wrongCodeText = "The set-up code is not right for this accessory. Check the code on its label and try again.";
    const name = await setUpFirstNearbyAccessory(page, 0, async (code) => {
      const wrong = code.replace(/\d$/, (d) => String((Number(d) + 1) % 10));
      await alertBox(page).locator(".alert-field").fill(wrong);
      await alertAction(page, "Next").click();
      await waitIn(page, (text) => document.querySelector(".alert-message")?.textContent.startsWith(text), wrongCodeText);
      assert.equal(await alertBox(page).locator(".alert-title").textContent(), "Set-up Code", "the sheet stays open");
      const banner = page.getByRole("status").filter({ hasText: wrongCodeText });
      await banner.waitFor();
      assert.match(await alertBox(page).locator(".alert-message").textContent(), new RegExp(code), "the label's code is still shown");
    });
    const row = await findRow(page, list, name);
    await row.waitFor();
  });

  test("the add button runs the set-up sheet and the new accessory appears", async () => {
    const name = await setUpFirstNearbyAccessory(page);
    const row = await findRow(page, list, name);
    await row.waitFor();
  });
});

describe("the home browser with an empty database", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ dir, app, browser, page } = await openDomivo("empty"));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("the Add a Home alert creates the first home, which then takes accessories", async () => {
    await alertBox(page).waitFor();
    assert.equal(await alertBox(page).locator(".alert-title").textContent(), "Add a Home");
    assert.equal(await alertBox(page).locator(".alert-message").textContent(),
      "There aren\u2019t any homes in the database. Create a home to work with.");
    assert.equal(await alertBox(page).locator(".alert-field").getAttribute("placeholder"), "Name");
    assert.deepEqual(await alertBox(page).locator(".alert-action").allTextContents(), ["Create"]);

    // A name of nothing visible is refused: the error line is printed and the alert asks again.
    await alertBox(page).locator(".alert-field").fill("\u00A0 \u200B");
    await alertAction(page, "Create").click();
    await waitIn(page, () => Array.from(document.querySelectorAll(".console-lines li .text"))
      .some((l) => l.textContent.startsWith("Error adding home: ") && l.textContent.includes("it is blank")));
    await waitIn(page, () => document.querySelector(".alert-title")?.textContent === "Add a Home" &&
      document.querySelector(".alert-field")?.value === "");

    await alertBox(page).locator(".alert-field").fill("Villa Beaulieu");
    await alertAction(page, "Create").click();
    await alertBox(page).waitFor({ state: "detached" });
    assert.deepEqual(await headersOf(page.locator('.pane[data-role="primary"]')), []);
    assert.equal(app.output().match(/Error adding home/g)?.length, 1, "only the blank name failed");

    const list = page.locator('.pane[data-role="primary"]');
    const name = await setUpFirstNearbyAccessory(page);
    await rowNamed(list, name).waitFor();
  });
});
