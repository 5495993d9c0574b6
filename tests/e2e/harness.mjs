// What the browser tests share: the scene server on a free loopback port, and Debian's
// Chromium (never a downloaded browser) in a fresh profile.

import { spawn } from "node:child_process";
import { accessSync, constants, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { request } from "node:http";
import { after, afterEach, beforeEach } from "node:test";

// Every process the harness started and that has not exited yet. Those started while a
// test runs (between the beforeEach and afterEach below) are also in that test's set in
// `testProcesses` and end with that test; those started outside a test (in a before hook)
// end at the latest with the file. Whatever happens (a failed assertion, a hook that throws,
// an uncaught error, the process told to stop), none outlives the test file that started it.
const running = new Set();
const testProcesses = new Map();  // test context -> the processes it started
let currentTest = null;           // the set of the test whose body runs now

const exited = (child) => child.exitCode !== null || child.signalCode !== null;

// Ends `child` with SIGTERM (a clean stop), or SIGKILL if it is still there after `grace`
// milliseconds; resolves once it has exited.
function endProcess(child, grace = 5000) {
  return new Promise((done) => {
    if (exited(child)) return done();
    const timer = setTimeout(() => child.kill("SIGKILL"), grace);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

const endAll = (children) => Promise.all([...children].map((child) => endProcess(child)));

// Resolves once the processes of the tests that have finished are gone (node 18 may start
// the next test before the afterEach of a failed one is done).
const endings = new Set();
export const finishedTestsEnded = () => Promise.all([...endings]);

// The pids of the processes started here that are still running.
export const liveProcesses = () => [...running].filter((child) => !exited(child)).map((child) => child.pid);

function adopt(child) {
  endWithThisProcess();
  running.add(child);
  const scope = currentTest;
  scope?.add(child);
  // One started outside a test does not keep this process alive by itself: node 18's runner
  // ends the file (and runs its last hooks) only once nothing else is left to wait for.
  if (!scope) {
    child.unref();
    child.stdout?.unref();
    child.stderr?.unref();
  }
  child.once("exit", () => {
    running.delete(child);
    scope?.delete(child);
  });
}

// From the first process started on: leaving this process by any path (the file is done,
// process.exit, an uncaught error) kills what is left; a signal that stops it does the same,
// then exits as that signal would.
let endingWithThisProcess = false;
function endWithThisProcess() {
  if (endingWithThisProcess) return;
  endingWithThisProcess = true;
  process.on("exit", () => {
    for (const child of running) child.kill("SIGKILL");
  });
  for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
    process.once(signal, () => process.exit(128 + number));
  }
}

// Under node's test runner, each test's own processes end with it, and the file's with the
// file (before the runner waits for the file's process to finish).
if (process.env.NODE_TEST_CONTEXT || /\.test\.mjs$/.test(process.argv[1] ?? "")) {
  // Keyed by the test: after a failure node 18 starts the next test's beforeEach before the
  // failed test's afterEach.
  beforeEach((t) => {
    currentTest = new Set();
    testProcesses.set(t, currentTest);
  });
  afterEach(async (t) => {
    const ending = testProcesses.get(t) ?? new Set();
    testProcesses.delete(t);
    if (currentTest === ending) currentTest = null;
    const ended = endAll(ending);
    endings.add(ended);
    await ended;
    endings.delete(ended);
  });
  after(() => endAll(running));
}

export function findChromium() {
  const candidates = [];
  if (process.env.CHROMIUM) candidates.push(process.env.CHROMIUM);
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    if (dir) candidates.push(join(dir, "chromium"), join(dir, "chromium-browser"));
  }
  for (const path of candidates) {
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      // next
    }
  }
  return null;
}

// Why the browser tests cannot run here, or null when they can.
export function missingPrerequisite() {
  const here = dirname(fileURLToPath(import.meta.url));
  if (!existsSync(join(here, "node_modules", "playwright-core"))) return "node_modules is missing (run npm ci in tests/e2e)";
  if (!findChromium()) return "no chromium on PATH (set CHROMIUM to its path)";
  if (!process.env.DOMIVO_SCENE_SERVER || !existsSync(process.env.DOMIVO_SCENE_SERVER)) return "DOMIVO_SCENE_SERVER does not name the scene server";
  return null;
}

// Spawns `binary` with `argv` and resolves once its standard output matches `ready`: with
// what `made(match)` gives, its pid, its output and errors so far, whether it is alive, and
// stop(). Fails when it exits first, or after `timeout` milliseconds (`what` names it).
function spawnUntilReady(binary, argv, { ready, what, timeout, made }) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, argv, { stdio: ["ignore", "pipe", "pipe"] });
    adopt(child);
    let out = "";
    let err = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${what} did not start: ${err}`));
    }, timeout);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(ready);
      if (!match) return;
      clearTimeout(timer);
      resolve({
        ...made(match),
        pid: child.pid,
        output: () => out,
        errors: () => err,
        alive: () => !exited(child),
        stop: () => endProcess(child),
      });
    });
    child.stderr.on("data", (chunk) => { err += chunk; });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited (${code}): ${err}`));
    });
  });
}

// Starts the scene server; resolves once it prints its address.
export function startServer(extraArgs = []) {
  return spawnUntilReady(process.env.DOMIVO_SCENE_SERVER, ["--port", "0", ...extraArgs], {
    ready: /READY (\S+)/,
    what: "the scene server",
    timeout: 20000,
    made: (match) => {
      const url = new URL(match[1]);
      return { url: match[1], origin: `${url.protocol}//${url.host}`, port: Number(url.port) };
    },
  });
}

export async function launchBrowser({ width = 1200, height = 800 } = {}) {
  const { chromium } = await import("playwright-core");
  const profile = mkdtempSync(join(tmpdir(), "domivo-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
  ];
  // The sandbox cannot work as root; elsewhere it stays on.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args,
    viewport: { width, height },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A raw HTTP request (for upgrades with a chosen Origin and requests without a browser).
export function rawRequest(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    // A connection of its own each time (agent: false): the server closes refused ones.
    const req = request({ host: "127.0.0.1", port, path, headers, agent: false }, (res) => {
      let body = "";
      res.on("data", (c) => { body += c; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: "" });
    });
    req.on("error", reject);
    req.end();
  });
}

export function upgradeHeaders(port, origin) {
  const headers = {
    Connection: "Upgrade",
    Upgrade: "websocket",
    "Sec-WebSocket-Version": "13",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
    Host: `127.0.0.1:${port}`,
  };
  if (origin) headers.Origin = origin;
  return headers;
}

// Starts the domivo binary (DOMIVO_BINARY) on loopback with a database of its own in `dir`
// (or the file `database`), seeded with the demo home when `demo` is set; port 0 picks a free
// port. `args` follow the port. Resolves once it prints the address to open, or fails after
// `startTimeout` milliseconds.
export function startDomivo(dir, { database = join(dir, "home.db"), demo = false, port = 0, args = [], startTimeout = 20000 } = {}) {
  const argv = ["--db", database, ...(demo ? ["--demo"] : []), "--port", String(port), ...args];
  return spawnUntilReady(process.env.DOMIVO_BINARY, argv, {
    ready: /Open (http:\/\/\S+) in a browser/,
    what: "domivo",
    timeout: startTimeout,
    made: (match) => ({ url: match[1], port: Number(new URL(match[1]).port) }),
  });
}

// Domivo with a database in a new scratch folder (`prefix` names it), the demo home when
// `demo` is set, and a page of a browser of the given size opened on it. `beforeOpen(page)`
// runs before the page loads (to listen to it); the first row found in `firstRowIn`
// ("list", "page", or none) is waited for. Returns { dir, app, browser, page, list, detail };
// closeDomivo() ends it all.
export async function openDomivo(prefix, { demo = false, width = 1200, height = 900, firstRowIn = demo ? "list" : null, beforeOpen } = {}) {
  const opened = { dir: mkdtempSync(join(tmpdir(), `domivo-${prefix}-`)) };
  try {
    opened.app = await startDomivo(opened.dir, { demo });
    opened.browser = await launchBrowser({ width, height });
    const page = await opened.browser.context.newPage();
    if (beforeOpen) beforeOpen(page);
    await page.goto(opened.app.url);
    const list = page.locator('.pane[data-role="primary"]');
    const detail = page.locator('.pane[data-role="secondary"]');
    if (firstRowIn) await (firstRowIn === "list" ? list : page).locator(".row").first().waitFor();
    // The page may come with its first screen drawn: the app has taken it over once the root
    // is no longer marked as drawn by the server.
    await page.waitForFunction(() => !document.getElementById("app")?.hasAttribute("data-rendered"));
    return { ...opened, page, list, detail };
  } catch (error) {
    // What did start ends now, not with the file: the caller never got hold of it.
    await closeDomivo(opened).catch(() => {});
    throw error;
  }
}

export async function closeDomivo({ dir, app, browser } = {}) {
  await browser?.close();
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
}

// The scene server requiring the access token, its token file in a new scratch folder
// (`prefix` names it), and a phone-sized browser. closeTokenServer() ends them.
export async function openTokenServer(prefix) {
  const opened = { dir: mkdtempSync(join(tmpdir(), `domivo-${prefix}-`)) };
  try {
    opened.server = await startServer(["--require-token", "--token-file", join(opened.dir, "web-token")]);
    opened.browser = await launchBrowser({ width: 390, height: 844 });
    return opened;
  } catch (error) {
    await closeTokenServer(opened).catch(() => {});
    throw error;
  }
}

export async function closeTokenServer({ dir, server, browser } = {}) {
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
}

// Scrolls the list (from its top unless `fromTop` is false) until the row named `name` is
// there, and returns it.
export async function findRow(page, list, name, { fromTop = true } = {}) {
  const row = rowNamed(list, name);
  if (fromTop) await list.locator(".scroller").evaluate((s) => { s.scrollTop = 0; });
  for (let i = 0; i < 40 && (await row.count()) === 0; i++) {
    await list.locator(".scroller").evaluate((s) => { s.scrollTop += 150; });
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => r(true))));
  }
  return row;
}

// A list row by its accessible name, which starts with its main text (rows that lead on are
// buttons, fact rows list items).
export const rowNamed = (scope, title) => {
  const quoted = JSON.stringify(title);
  const withDetail = JSON.stringify(`${title}, `);
  return scope.locator(`.row[aria-label^=${withDetail}], .row[aria-label=${quoted}]`);
};

// Waits until the home list's row for the accessory named `name`, as shown now, does or does
// not carry the "Not Responding" marker.
export const untilNotResponding = (page, name, shown, { timeout = 10000 } = {}) => page.waitForFunction(([name, shown]) => {
  const rows = Array.from(document.querySelectorAll('.pane[data-role="primary"] .row'))
    .filter((r) => { const l = r.getAttribute("aria-label") || ""; return l === name || l.startsWith(`${name}, `); });
  return rows.length === 1 && /Not Responding/.test(rows[0].getAttribute("aria-label")) === shown;
}, [name, shown], { timeout });

// Text as a regular expression that matches it literally, and one that matches only it.
export const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
export const exactly = (text) => new RegExp(`^${escape(text)}$`);

// The box of the first element `selector` finds, once it has stood still for three display
// frames (a screen that slides in moves its controls until it is in place).
export const settledBox = (page, selector) => page.evaluate((selector) => new Promise((resolve) => {
  let last = "";
  let still = 0;
  const look = () => {
    const r = document.querySelector(selector)?.getBoundingClientRect();
    const now = r ? `${r.x},${r.y},${r.width},${r.height}` : "";
    still = r && now === last ? still + 1 : 0;
    last = now;
    if (still >= 3) resolve({ x: r.x, y: r.y, width: r.width, height: r.height });
    else requestAnimationFrame(look);
  };
  look();
}), selector);
