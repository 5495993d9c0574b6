// Runs the browser tests with node's test runner, or says why they cannot run here.
// CTest reads "e2e: skipped" as a skipped test.

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));

function skip(reason) {
  console.log(`e2e: skipped: ${reason}`);
  process.exit(0);
}

if (!existsSync(join(here, "node_modules", "playwright-core"))) skip("node_modules is missing (run npm ci in tests/e2e)");
if (!findChromium()) skip("no chromium on PATH (set CHROMIUM to its path)");
if (!process.env.DOMIVO_SCENE_SERVER || !existsSync(process.env.DOMIVO_SCENE_SERVER)) skip("DOMIVO_SCENE_SERVER does not name the scene server");

const result = spawnSync(process.execPath, ["--test", "--test-concurrency=1", join(here, "tests")], { stdio: "inherit", cwd: here });
process.exit(result.status ?? 1);
