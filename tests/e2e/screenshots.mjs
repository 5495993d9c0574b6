// Takes the screenshots kept in docs/screenshots: the toolkit's test scene on a
// desktop-sized and on a phone-sized window. Needs DOMIVO_SCENE_SERVER (the built
// web_scene_server) and Chromium, as the browser tests do.

import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, startServer } from "./harness.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "docs", "screenshots");
mkdirSync(out, { recursive: true });

const title = (page, role, text) => page.waitForFunction(
  ([r, t]) => document.querySelector(`.pane[data-role="${r}"] .nav-title`)?.textContent === t, [role, text]);
const settle = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 400))));

async function desktop() {
  const server = await startServer();
  const browser = await launchBrowser({ width: 1280, height: 800 });
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.locator(".row-text", { hasText: /^Garden$/ }).click();
    await title(page, "primary", "Garden");
    await page.locator(".row-text", { hasText: /^Heater$/ }).click();
    await title(page, "secondary", "Heater");
    await page.getByRole("switch", { name: "Power" }).click();
    await page.getByRole("tab", { name: "Comfort" }).click();
    await settle(page);
    await page.screenshot({ path: join(out, "web-desktop.png") });
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function phone(scheme) {
  const server = await startServer();
  const browser = await launchBrowser({ width: 390, height: 844 });
  try {
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(server.url);
    await page.waitForFunction(() => document.getElementById("app").dataset.layout === "collapsed");
    await page.locator(".row-text", { hasText: /^Kitchen$/ }).waitFor();
    await settle(page);
    await page.screenshot({ path: join(out, `web-phone-${scheme}.png`) });
  } finally {
    await browser.close();
    await server.stop();
  }
}

await desktop();
await phone("light");
await phone("dark");
console.log(`screenshots written to ${out}`);
