// Takes the README's screenshots of Domivo itself with the demo home: a lamp's service on a
// desktop-sized window, and the home screen on a phone-sized one; then a sensor's history
// chart on each. Needs DOMIVO_BINARY (the
// built domivo) and Chromium, as the browser tests do:
//   DOMIVO_BINARY=build/debug/src/core/domivo node tests/e2e/readme-screenshots.mjs

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "./harness.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "docs", "screenshots");
mkdirSync(out, { recursive: true });

function startDomivo(dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.DOMIVO_BINARY, ["--db", join(dir, "home.db"), "--demo", "--port", "0"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const match = text.match(/Open (http:\/\/\S+) in a browser/);
      if (match) resolve({ url: match[1], stop: () => child.kill("SIGTERM") });
    });
    child.once("exit", (code) => reject(new Error(`domivo exited (${code})`)));
  });
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const rowNamed = (scope, title) => scope.getByRole("button", { name: new RegExp(`^${escape(title)}(,|$)`) });
// Lets the row fades and slides finish before the picture.
const settle = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 600))));

async function shoot(name, { width, height, scheme }, steps) {
  const dir = mkdtempSync(join(tmpdir(), "domivo-shot-"));
  const app = await startDomivo(dir);
  const browser = await launchBrowser({ width, height });
  try {
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(app.url);
    await page.locator(".row").first().waitFor();
    await steps(page);
    await settle(page);
    await page.screenshot({ path: join(out, name) });
    console.log(`wrote docs/screenshots/${name}`);
  } finally {
    await browser.close();
    app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

await shoot("demo-desktop.png", { width: 1280, height: 800, scheme: "light" }, async (page) => {
  const list = page.locator('.pane[data-role="primary"]');
  const detail = page.locator('.pane[data-role="secondary"]');
  await rowNamed(list, "Lampe du salon").click();
  await detail.locator('.row[data-class="ServiceCell"]').first().waitFor();
  await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: /^Lightbulb Service$/ }) }).click();
  await page.waitForFunction(() => document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent === "Lightbulb Service");
});

await shoot("demo-phone.png", { width: 390, height: 844, scheme: "dark" }, async () => {});

// The bedroom's temperature: its characteristic screen scrolled to the chart, the pointer on
// it. The chart draws what the history holds; with none recorded before, it waits a while
// for the sensor's own readings (it drifts every half minute).
async function openTemperatureChart(page, pane) {
  const titled = (t) => page.waitForFunction((t) => Array.from(document.querySelectorAll(".nav-title")).some((n) => n.textContent === t), t);
  const at = (selector) => page.locator(`${pane} ${selector}`);
  const row = page.getByRole("button", { name: /^Climat chambre(,|$)/ });
  for (let i = 0; i < 40 && (await row.count()) === 0; i++) await page.locator(".scroller").first().evaluate((s) => { s.scrollTop += 150; });
  await row.click();
  await at('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]') }).first().waitFor();
  await at('.row[data-class="ServiceCell"]').filter({ has: page.locator('[data-identifier="typeLabel"]', { hasText: /^Temperature Sensor Service$/ }) }).click();
  await titled("Temperature Sensor Service");
  await at('[data-identifier="nameLabel"]').filter({ hasText: /^Current Temperature$/ }).click();
  await titled("Current Temperature");
  const chart = page.locator(".chart.full");
  await chart.scrollIntoViewIfNeeded();
  await page.waitForFunction(() => Number(document.querySelector(".chart.full")?.dataset.points) >= 12, undefined, { timeout: 100000 }).catch(() => {});
  await chart.scrollIntoViewIfNeeded();
  const box = await chart.locator("svg.chart-plot").boundingBox();
  await page.mouse.move(box.x + box.width * 0.97, box.y + box.height / 2);
}

await shoot("chart-desktop.png", { width: 1280, height: 800, scheme: "light" }, (page) => openTemperatureChart(page, '.pane[data-role="secondary"]'));
await shoot("chart-phone.png", { width: 390, height: 844, scheme: "dark" }, (page) => openTemperatureChart(page, ".pane"));
