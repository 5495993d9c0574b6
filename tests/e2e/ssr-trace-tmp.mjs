import { startDomivo, findChromium } from "./harness.mjs";
import { mkdtempSync, copyFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
const dir = mkdtempSync(join(tmpdir(), "ssr-tr-"));
copyFileSync("/tmp/ssr-h150.db", join(dir, "home.db"));
const app = await startDomivo(dir, { startTimeout: 60000 });
const { chromium } = await import("playwright-core");
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-sandbox"];
const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
for (let i = 0; i < 3; i++) { const c = await browser.newContext({ viewport: { width: 1200, height: 900 } }); const p = await c.newPage(); await p.goto(app.url); await p.waitForTimeout(300); await c.close(); }
const c = await browser.newContext({ viewport: { width: 1200, height: 900 } });
const p = await c.newPage();
await browser.startTracing(p, { categories: ["devtools.timeline", "blink", "loading", "toplevel", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8"] });
await p.goto(app.url);
await p.waitForTimeout(500);
const buf = await browser.stopTracing();
writeFileSync("/tmp/ssr-trace.json", buf);
await browser.close(); await app.stop();
