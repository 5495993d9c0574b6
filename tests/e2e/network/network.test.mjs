// A real network accessory in Chromium, against the real domivo: add the node bridge
// (tests/hap-accessory) by its address, pair with its set-up code (a wrong one first), and
// press the outlet's switch; the device's value changes and the page shows it. Run inside a
// private network namespace with only loopback (tests/platform/hap/in-private-network.sh).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;
const here = dirname(fileURLToPath(import.meta.url));
const script = join(here, "../../hap-accessory/accessory.js");
const port = 51830;

// The node bridge on a fresh storage folder; lines() is what it printed so far.
function startAccessory(storage) {
  const child = spawn(process.execPath, [script, String(port), storage, "031-45-154"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  let waiters = [];
  let buffer = "";
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf("\n")) >= 0) {
      lines.push(buffer.slice(0, at));
      buffer = buffer.slice(at + 1);
      waiters = waiters.filter((w) => !w());
    }
  });
  const next = (pattern, timeout = 20000) =>
    new Promise((resolve, reject) => {
      const from = lines.length;
      const timer = setTimeout(() => reject(new Error(`the accessory did not print ${pattern}`)), timeout);
      const check = () => {
        const line = lines.slice(from).find((l) => pattern.test(l));
        if (!line) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      };
      if (!check()) waiters.push(check);
    });
  return {
    ready: () => (lines.some((l) => l.startsWith("listening")) ? Promise.resolve() : next(/^listening/)),
    async get(name) {
      const answer = next(/^value /);
      child.stdin.write(`get ${name}\n`);
      return (await answer).slice("value ".length);
    },
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", resolve);
      child.stdin.end();
    }),
  };
}

describe("a network accessory added by address", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir, app, browser, page, list, detail, storage, accessory;
  const waitIn = (fn, arg, timeout = 20000) => page.waitForFunction(fn, arg, { timeout });
  const alert = () => page.getByRole("alertdialog");
  const alertTitle = (t) => waitIn((title) => document.querySelector('[role="alertdialog"] .alert-title')?.textContent === title, t);

  before(async () => {
    storage = mkdtempSync(join(tmpdir(), "domivo-e2e-hap-"));
    accessory = startAccessory(storage);
    await accessory.ready();
    ({ dir, app, browser, page, list, detail } = await openDomivo("network", { demo: true }));
  });

  after(async () => {
    await closeDomivo({ dir, app, browser });
    await accessory?.stop();
    if (storage) rmSync(storage, { recursive: true, force: true });
  });

  test("pairs by address after a wrong code, then a switch press reaches the device and the page", async () => {
    await page.getByRole("button", { name: "Add" }).click();
    await alertTitle("Add Accessory");
    await alert().getByRole("button", { name: "Add by Address" }).click();
    await alertTitle("Accessory Address");
    await alert().getByRole("textbox", { name: "Host" }).fill("127.0.0.1");
    await alert().getByRole("textbox", { name: "Port" }).fill(String(port));
    await alert().getByRole("button", { name: "Next" }).click();
    await alertTitle("Set-up Code");
    await alert().getByRole("textbox").fill("031-45-155");
    await alert().getByRole("button", { name: "Next" }).click();
    await waitIn(() => document.querySelector('[role="alertdialog"] .alert-message')?.textContent.startsWith("The set-up code is not right"));
    await alert().getByRole("textbox").fill("031-45-154");
    await alert().getByRole("button", { name: "Next" }).click();
    await alertTitle("Choose a Room");
    await alert().locator(".alert-action").first().click();

    const row = await findRow(page, list, "Test Outlet");
    await row.click();
    await waitIn(() => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === "Test Outlet"));
    await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Outlet Service") }) }).click();
    // Named by the description the accessory gives it.
    const power = detail.getByRole("switch", { name: "On", exact: true });
    await power.waitFor();
    assert.equal(await accessory.get("outlet"), "false");
    assert.equal(await power.isChecked(), false);
    await power.click();
    await waitIn(() => document.querySelector('.pane[data-role="secondary"] [data-identifier="toggle"][aria-label="On"]')?.checked === true);
    assert.equal(await accessory.get("outlet"), "true");
  });
});
