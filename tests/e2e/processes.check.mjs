// Checks that the processes a browser test starts never outlive it: runs test files that end
// badly on purpose (fixtures/leftovers) through run.mjs, each way in turn, and then looks for
// any process of that run still there. Every process of a run carries a marker in its
// environment, so others' processes on the machine are never mistaken for leftovers.
// CTest reads "e2e: skipped" as a skipped test.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { missingPrerequisite } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, "fixtures", "leftovers", "ends-badly.test.mjs");

// The processes whose environment holds `marker` and that have not ended: a zombie (ended,
// not yet reaped) or a process with a SIGKILL pending (ending) does not count.
function marked(marker) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let environ;
    let status;
    try {
      environ = readFileSync(`/proc/${pid}/environ`, "latin1");
      status = readFileSync(`/proc/${pid}/status`, "latin1");
    } catch {
      continue;  // gone meanwhile, or not ours
    }
    if (!environ.split("\0").includes(`DOMIVO_LEFTOVERS_RUN=${marker}`)) continue;
    if (/^State:\s+Z/m.test(status)) continue;
    const pending = (field) => BigInt(`0x${status.match(new RegExp(`^${field}:\\s+([0-9a-f]+)`, "m"))?.[1] ?? "0"}`);
    if (((pending("SigPnd") | pending("ShdPnd")) & 0x100n) !== 0n) continue;
    found.push(`${pid} ${status.match(/^Name:\s+(.*)$/m)[1]}`);
  }
  return found;
}

// Runs the fixture in `mode` through run.mjs; `whenReady(runner)` is called once the fixture
// says (through a FIFO) that its processes run. Resolves with the run's exit, its report
// lines and its output.
async function runFixture(mode, whenReady) {
  const scratch = mkdtempSync(join(tmpdir(), "domivo-leftovers-check-"));
  try {
    const marker = randomUUID();
    const fifo = join(scratch, "ready");
    const reportFile = join(scratch, "report");
    if (whenReady) assert.equal(spawnSync("mkfifo", [fifo]).status, 0, "mkfifo failed");
    const runner = spawn(process.execPath, [join(here, "run.mjs"), fixture], {
      env: {
        ...process.env,
        DOMIVO_LEFTOVERS_RUN: marker,
        DOMIVO_LEFTOVERS_MODE: mode,
        DOMIVO_LEFTOVERS_FIFO: fifo,
        DOMIVO_LEFTOVERS_REPORT: reportFile,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    runner.stdout.on("data", (chunk) => { output += chunk; });
    runner.stderr.on("data", (chunk) => { output += chunk; });
    const ended = new Promise((done) => runner.once("close", (code, signal) => done({ code, signal })));
    // A run kept alive by processes that should have ended never finishes by itself: past a
    // generous limit, its marked processes are killed and the case fails.
    let hung = false;
    const limit = setTimeout(() => {
      hung = true;
      for (const line of marked(marker)) process.kill(Number(line.split(" ")[0]), "SIGKILL");
    }, 45000);
    ended.then(() => clearTimeout(limit));
    if (whenReady) {
      const ready = new Promise((done) => createReadStream(fifo).once("data", () => done(true)));
      const first = await Promise.race([ready, ended]);
      assert.equal(first, true, `the fixture ended before its processes ran:\n${output}`);
      whenReady(runner);
    }
    const exit = await ended;
    assert.equal(hung, false, `the run did not end: processes kept it alive\n${output}`);
    const report = existsSync(reportFile) ? readFileSync(reportFile, "utf8").trim().split("\n") : [];
    const left = marked(marker);
    // Leftovers are reported, then ended: a failing check leaves nothing running either.
    for (const line of left) process.kill(Number(line.split(" ")[0]), "SIGKILL");
    return { exit, report, output, left };
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

const missing = missingPrerequisite();
if (missing) console.log(`e2e: skipped: ${missing}`);

const ways = [
  // [name, mode, what to do once the processes run]
  ["tests that fail, throw, or cannot open their page", "fail"],
  ["a file that throws while loading", "load-error"],
  ["a test file killed outright", "die"],
  ["the runner stopped by SIGTERM while a test runs", "hang", (runner) => runner.kill("SIGTERM")],
  ["the runner interrupted (SIGINT) while a test runs", "hang", (runner) => runner.kill("SIGINT")],
];

for (const [name, mode, act] of ways) {
  test(`no process outlives ${name}`, { skip: Boolean(missing) }, async () => {
    const { exit, report, output, left } = await runFixture(mode, act);
    assert.notEqual(exit.code, 0, `the deliberately failing run passed:\n${output}`);
    assert.deepEqual(left, [], `processes left behind:\n${output}`);
    if (mode === "fail") {
      assert.deepEqual(report.filter((line) => line.startsWith("leftover")), []);
      assert.deepEqual(report.filter((line) => line.startsWith("checked")).sort(), [
        "checked a failed assertion", "checked a page that cannot open", "checked a thrown error", "checked an uncaught error",
      ]);
    }
  });
}
