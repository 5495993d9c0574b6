// Runs the browser tests with node's test runner, or says why they cannot run here.
// CTest reads "e2e: skipped" as a skipped test. Arguments name test files to run instead of
// every tests/*.test.mjs.
//
// The runner and everything it starts (each test file's process, domivo, the scene server)
// share a process group of their own. Whatever is left of that group once the runner is
// done is killed, and a signal that stops this script stops the whole group first: a test
// file that died too suddenly to end its processes leaves nothing running behind.

import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { missingPrerequisite } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const missing = missingPrerequisite();
if (missing) {
  console.log(`e2e: skipped: ${missing}`);
  process.exit(0);
}

// The files one by one: node before 21 searches a directory argument, later ones read each
// argument as a pattern.
const files = process.argv.length > 2
  ? process.argv.slice(2).map((file) => resolve(file))
  : readdirSync(join(here, "tests")).filter((name) => name.endsWith(".test.mjs")).sort().map((name) => join(here, "tests", name));

// detached: the runner leads a new process group (its pid is the group's id).
const runner = spawn(process.execPath, ["--test", "--test-concurrency=1", ...files], { stdio: "inherit", cwd: here, detached: true });

function killGroup(signal) {
  try {
    process.kill(-runner.pid, signal);
  } catch {
    // the group is gone already
  }
}

process.on("exit", () => killGroup("SIGKILL"));
for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
  process.once(signal, () => {
    const leave = () => process.exit(128 + number);
    if (runner.exitCode !== null || runner.signalCode !== null) leave();
    runner.once("exit", leave);
    killGroup("SIGTERM");
    // Not gone after a while: no more waiting.
    setTimeout(() => killGroup("SIGKILL"), 10000).unref();
  });
}
runner.once("exit", (code, signal) => {
  killGroup("SIGKILL");
  process.exitCode = code ?? 1;
  if (signal) console.log(`e2e: the test runner ended on ${signal}`);
});
