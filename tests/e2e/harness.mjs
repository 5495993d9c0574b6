// What the browser tests share: the scene server on a free loopback port, and Debian's
// Chromium (never a downloaded browser) in a fresh profile.

import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { request } from "node:http";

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

// Starts the scene server; resolves once it prints its address.
export function startServer(extraArgs = []) {
  const binary = process.env.DOMIVO_SCENE_SERVER;
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["--port", "0", ...extraArgs], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the scene server did not start: ${err}`));
    }, 20000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/READY (\S+)/);
      if (match && timer) {
        clearTimeout(timer);
        const url = new URL(match[1]);
        resolve({
          url: match[1],
          origin: `${url.protocol}//${url.host}`,
          port: Number(url.port),
          output: () => out,
          errors: () => err,
          alive: () => child.exitCode === null && child.signalCode === null,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once("exit", () => done());
            child.kill("SIGTERM");
          }),
        });
      }
    });
    child.stderr.on("data", (chunk) => { err += chunk; });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the scene server exited (${code}): ${err}`));
    });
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
  const binary = process.env.DOMIVO_BINARY;
  const argv = ["--db", database, ...(demo ? ["--demo"] : []), "--port", String(port), ...args];
  return new Promise((resolve, reject) => {
    const child = spawn(binary, argv, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`domivo did not start: ${err}`));
    }, startTimeout);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = out.match(/Open (http:\/\/\S+) in a browser/);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: match[1],
          port: Number(new URL(match[1]).port),
          pid: child.pid,
          output: () => out,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once("exit", () => done());
            child.kill("SIGTERM");
          }),
        });
      }
    });
    child.stderr.on("data", (chunk) => { err += chunk; });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`domivo exited (${code}): ${err}`));
    });
  });
}

// A list row by its accessible name, which starts with its main text (rows that lead on are
// buttons, fact rows list items).
export const rowNamed = (scope, title) => {
  const quoted = JSON.stringify(title);
  const withDetail = JSON.stringify(`${title}, `);
  return scope.locator(`.row[aria-label^=${withDetail}], .row[aria-label=${quoted}]`);
};

// Text as a regular expression that matches it literally, and one that matches only it.
export const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
export const exactly = (text) => new RegExp(`^${escape(text)}$`);
