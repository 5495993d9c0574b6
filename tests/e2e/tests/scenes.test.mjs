// Every browser tab its own scene, against the real domivo with the demo home: a desktop and
// a phone open at once navigate on their own and share the home; the address bar follows the
// screens, so Back pops, a reload or a bookmark opens the same screen, and an address whose
// object is gone opens the nearest screen there is. The page shows the app's frame before its
// first frame arrives.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, launchBrowser, openDomivo, rowNamed } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const skip = !binary && "DOMIVO_BINARY does not name the domivo binary";

const waitIn = (page, fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
// The title of a pane ("primary", "secondary"), or of the one pane of a phone (no role).
const titleOf = (page, role) => page.evaluate((r) =>
  document.querySelector(r ? `.pane[data-role="${r}"] .nav-title` : "#app .pane .screen:last-child .nav-title")?.textContent, role);
const titleIs = (page, role, title) => waitIn(page, ([r, t]) =>
  document.querySelector(r ? `.pane[data-role="${r}"] .nav-title` : "#app .pane .screen:last-child .nav-title")?.textContent === t,
  [role, title]);
const layoutOf = (page) => page.evaluate(() => document.getElementById("app").dataset.layout);
const listButton = (page) => page.locator('.pane[data-role="secondary"] .navbar').getByRole("button", { name: "Show or hide the list" });

// What the desktop must keep whatever the phone does: its split layout and its list button.
async function desktopKeepsItsLayout(desktop, when) {
  assert.equal(await layoutOf(desktop), "split", `the desktop's layout ${when}`);
  assert.equal(await listButton(desktop).count(), 1, `the desktop's list button ${when}`);
}

describe("a desktop and a phone at once", { skip }, () => {
  let dir;
  let app;
  let browser;
  let desktop;
  let list;
  let detail;
  let phoneBrowser;
  let phone;

  before(async () => {
    ({ dir, app, browser, page: desktop, list, detail } = await openDomivo("scenes", { demo: true, width: 1280, height: 800 }));
    phoneBrowser = await launchBrowser({ width: 390, height: 844 });
  });

  after(async () => {
    await phoneBrowser?.close();
    await closeDomivo({ dir, app, browser });
  });

  test("each navigates on its own, a rename on one shows on the other, the desktop keeps its split layout", async () => {
    await desktopKeepsItsLayout(desktop, "before the phone comes");
    phone = await phoneBrowser.context.newPage();
    await phone.goto(app.url);
    await phone.locator("#app .row").first().waitFor();
    assert.equal(await layoutOf(phone), "collapsed");
    assert.equal(await titleOf(phone), "Home");
    await desktopKeepsItsLayout(desktop, "once the phone is connected");

    // The phone opens a lamp; the desktop stays where it was.
    await (await findRow(phone, phone.locator("#app .pane"), "Lampe du salon")).click();
    await waitIn(phone, () => document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent !== "Home");
    const phoneScreen = await titleOf(phone);
    await desktopKeepsItsLayout(desktop, "while the phone shows an accessory");
    const desktopDetail = await titleOf(desktop, "secondary");

    // The desktop opens the bridge; the phone stays on its lamp.
    await (await findRow(desktop, list, "Passerelle Zigbee")).click();
    await titleIs(desktop, "secondary", "Bridge");
    assert.notEqual(desktopDetail, "Bridge");
    assert.equal(await titleOf(phone), phoneScreen);
    assert.equal(await layoutOf(phone), "collapsed");

    // A rename on the phone shows in the desktop's list at once.
    await rowNamed(phone.locator("#app"), "Name").click();
    await titleIs(phone, null, "Name");
    await phone.locator("#app").getByRole("textbox").fill("Lampe de la salle");
    await phone.locator("#app .navbar .back").click();
    await titleIs(phone, null, phoneScreen);
    await rowNamed(list, "Lampe de la salle").waitFor();
    assert.equal(await rowNamed(list, "Lampe du salon").count(), 0);
    await desktopKeepsItsLayout(desktop, "after the phone's rename");
    assert.equal(await titleOf(desktop, "secondary"), "Bridge");

    // The phone leaves; the desktop is as it was, its list button still there and working.
    await phone.close();
    await desktopKeepsItsLayout(desktop, "after the phone left");
    await listButton(desktop).click();
    await waitIn(desktop, () => document.getElementById("app").classList.contains("primary-hidden"));
    await listButton(desktop).click();
    await waitIn(desktop, () => !document.getElementById("app").classList.contains("primary-hidden"));
  });
});

describe("addresses and Back", { skip }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;

  const cellOf = (name) => detail.locator('.row[data-class="CharacteristicCell"]', {
    has: page.locator('[data-identifier="nameLabel"]', { hasText: exactly(name) }),
  });
  const address = () => page.evaluate(() => location.hash);
  const uuid = "[0-9A-F]{8}(?:-[0-9A-F]{4}){3}-[0-9A-F]{12}";

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("addresses", { demo: true, width: 1280, height: 800 }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("each push is a history entry that Back pops and Forward opens again", async () => {
    assert.equal(await address(), "");
    await (await findRow(page, list, "Lampe du salon")).click();
    await waitIn(page, () => /^#\/a\//.test(location.hash));
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Lightbulb Service") }) }).click();
    await titleIs(page, "secondary", "Lightbulb Service");
    await cellOf("Brightness").locator('[data-identifier="nameLabel"]').click();
    await titleIs(page, "secondary", "Brightness");
    assert.match(await address(), new RegExp(`^#/a/${uuid}/s/${uuid}/c/${uuid}$`));

    await page.goBack();
    await titleIs(page, "secondary", "Lightbulb Service");
    assert.match(await address(), new RegExp(`^#/a/${uuid}/s/${uuid}$`));
    await page.goBack();
    await waitIn(page, () => /^#\/a\/[^/]+$/.test(location.hash));
    assert.equal(await rowNamed(detail, "Name").getAttribute("aria-label"), "Name, Lampe du salon");
    await page.goForward();
    await titleIs(page, "secondary", "Lightbulb Service");

    // The screen's own back button steps the history back with it.
    const before = await page.evaluate(() => history.length);
    await detail.locator(".navbar .back").click();
    await waitIn(page, () => /^#\/a\/[^/]+$/.test(location.hash));
    assert.equal(await page.evaluate(() => history.length), before);
  });

  test("a reload on a characteristic screen reopens it, and so does its address in a new tab", async () => {
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Lightbulb Service") }) }).click();
    await titleIs(page, "secondary", "Lightbulb Service");
    await cellOf("Brightness").locator('[data-identifier="nameLabel"]').click();
    await titleIs(page, "secondary", "Brightness");
    const shown = await page.evaluate(() => location.href);

    await page.reload();
    await titleIs(page, "secondary", "Brightness");
    assert.equal(await page.evaluate(() => location.href), shown);

    // A bookmark: a tab of its own, a new scene opened at the address.
    const other = await browser.context.newPage();
    await other.goto(shown);
    await titleIs(other, "secondary", "Brightness");
    await other.close();
  });

  test("an address whose characteristic is gone opens the nearest screen there is", async () => {
    const shown = await page.evaluate(() => location.href);
    const gone = shown.replace(/\/c\/[^/]+$/, "/c/00000000-0000-0000-0000-000000000000");
    const other = await browser.context.newPage();
    await other.goto(gone);
    await titleIs(other, "secondary", "Lightbulb Service");
    await waitIn(other, () => /\/s\/[^/]+$/.test(location.hash));
    await other.close();
  });
});

describe("the first paint", { skip }, () => {
  let dir;
  let app;
  let browser;

  before(async () => {
    ({ dir, app, browser } = await openDomivo("first-paint", { demo: true, firstRowIn: null }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  const shown = (page, scope) => page.evaluate((scope) => {
    const box = (selector) => {
      const node = document.querySelector(`${scope} ${selector}`);
      if (!node) return null;
      const r = node.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(node).visibility !== "hidden";
    };
    return {
      navbar: box(".navbar"),
      toolbar: box(".toolbar"),
      content: box(".activity-indicator") || box(".row"),
      title: document.querySelector(`${scope} .nav-title`)?.textContent,
    };
  }, scope);

  test("shows the bars and the rows (or an activity indicator) before the first frame, then the screens", async () => {
    // The socket is held back, so only the page's own HTML and CSS can draw anything: the
    // home screen the server drew into the page.
    const page = await browser.context.newPage();
    await page.routeWebSocket(/\/ws(\?|$)/, () => {});
    await page.goto(app.url);
    assert.deepEqual(await shown(page, '#app[data-rendered] .pane[data-role="primary"]'),
      { navbar: true, toolbar: true, content: true, title: "Home" });
    assert.equal(await page.locator("#first-paint").isVisible(), false);
    await page.close();
    // A page whose drawn screen is not its tab's (here: a narrower window than it was drawn
    // for) shows the placeholder: the bars and an activity indicator.
    const narrow = await browser.context.newPage();
    await narrow.setViewportSize({ width: 390, height: 844 });
    await narrow.routeWebSocket(/\/ws(\?|$)/, () => {});
    await narrow.goto(app.url);
    assert.deepEqual(await shown(narrow, "#first-paint"), { navbar: true, toolbar: true, content: true, title: "Home" });
    await narrow.close();

    const live = await browser.context.newPage();
    await live.goto(app.url);
    await live.locator('.pane[data-role="primary"] .row').first().waitFor();
    await waitIn(live, () => !document.getElementById("first-paint"));
    await live.close();
  });
});
