// The node bridge of tests/hap-accessory for the browser tests and figures, and the set-up
// sheet's add-by-address flow as a person goes through it in the page.

import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "../../hap-accessory/accessory.js");
export const setupCode = "031-45-154";

// The node bridge on a fresh storage folder; lines() is what it printed so far.
export function startAccessory(storage, port, env = {}) {
  const child = spawn(process.execPath, [script, String(port), storage, setupCode], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, ...env },
  });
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
    next,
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

// Adds the bridge at 127.0.0.1:`port` from the home screen's + button, into the first room
// offered; with `wrongCodeFirst`, a wrong code first, whose refusal must show in the sheet.
export async function addByAddress(page, port, { wrongCodeFirst = false } = {}) {
  const alert = page.getByRole("alertdialog");
  const titleIs = (t) => page.waitForFunction((title) => document.querySelector('[role="alertdialog"] .alert-title')?.textContent === title, t, { timeout: 20000 });
  await page.getByRole("button", { name: "Add" }).click();
  await titleIs("Add Accessory");
  await alert.getByRole("button", { name: "Add by Address" }).click();
  await titleIs("Accessory Address");
  await alert.getByRole("textbox", { name: "Host" }).fill("127.0.0.1");
  await alert.getByRole("textbox", { name: "Port" }).fill(String(port));
  await alert.getByRole("button", { name: "Next" }).click();
  await titleIs("Set-up Code");
  if (wrongCodeFirst) {
    await alert.getByRole("textbox").fill("031-45-155");
    await alert.getByRole("button", { name: "Next" }).click();
    await page.waitForFunction(() => document.querySelector('[role="alertdialog"] .alert-message')?.textContent.startsWith("The set-up code is not right"), null, { timeout: 20000 });
  }
  await alert.getByRole("textbox").fill(setupCode);
  await alert.getByRole("button", { name: "Next" }).click();
  await titleIs("Choose a Room");
  await alert.locator(".alert-action").first().click();
}

// Opens the accessory's row of the home list and then its service whose type line reads `type`.
export async function openService(page, list, detail, accessory, type, { findRow, exactly }) {
  await (await findRow(page, list, accessory)).click();
  await page.waitForFunction((n) => Array.from(document.querySelectorAll('.pane[data-role="secondary"] .row-detail')).some((d) => d.textContent === n), accessory, { timeout: 20000 });
  await detail.locator('.row[data-class="ServiceCell"]', { has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly(type) }) }).click();
}
