// Reads the results benchmarks/run collected and prints the one table of figures:
// figure, home size, value, target, and whether the target holds.
//
//   node summarize.mjs RESULTS_DIR HOME_LABELS...
// RESULTS_DIR holds screens-LABEL.json (Google Benchmark's JSON), db.json, triggers.json,
// network.jsonl, history.json, browser.jsonl, scroll.jsonl and press.jsonl.

import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const [dir, ...labels] = process.argv.slice(2);
const rows = [];
let failures = 0;

const toMicros = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
function benchmarkFile(name) {
  const file = join(dir, name);
  if (!existsSync(file)) return {};
  const out = {};
  for (const b of JSON.parse(readFileSync(file, "utf8")).benchmarks || []) {
    const name = b.name.split("/")[0];
    out[name] = { ...b, micros: b.real_time * toMicros[b.time_unit || "ns"], error: b.error_occurred ? b.error_message : null };
  }
  return out;
}
const screens = (label) => benchmarkFile(`screens-${label}.json`);
const browser = existsSync(join(dir, "browser.jsonl"))
  ? readFileSync(join(dir, "browser.jsonl"), "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l))
  : [];
const fromBrowser = (figure, home) => browser.find((r) => r.figure === figure && r.home === home)?.value;
const scrolled = existsSync(join(dir, "scroll.jsonl"))
  ? readFileSync(join(dir, "scroll.jsonl"), "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l))
  : [];

const fmt = (v, unit) => {
  if (v === undefined || v === null || Number.isNaN(v)) return "missing";
  if (unit === "us" && v < 1) return `${Math.round(v * 1000)} ns`;
  if (unit === "us") return v >= 1000 ? `${(v / 1000).toFixed(2)} ms` : `${v.toFixed(1)} µs`;
  if (unit === "ms") return `${v.toFixed(1)} ms`;
  if (unit === "B") return `${Math.round(v)} B`;
  if (unit === "%") return `${v.toFixed(1)} %`;
  if (unit === "x") return `${v.toFixed(2)}×`;
  if (unit === "MB") return `${(v / 1048576).toFixed(1)} MB`;
  return String(v);
};
// holds: true/false, or null when no target applies at this size.
function row(figure, home, value, unit, target, holds) {
  const missing = value === undefined || value === null || Number.isNaN(value);
  const verdict = target === "—" ? "—" : missing ? "no" : holds ? "yes" : "no";
  if (verdict === "no") failures++;
  rows.push([figure, home, fmt(value, unit), target, verdict]);
}

const results = Object.fromEntries(labels.map((l) => [l, screens(l)]));
const get = (label, name, field = "micros") => {
  const b = results[label]?.[name];
  if (!b || b.error) return undefined;
  return field === "micros" ? b.micros : b[field];
};

for (const l of labels) {
  const v = get(l, "homeRebuildGroupsKept");
  row("1 home screen rebuild, groups kept (cache hit)", l, v, "us", "—", true);
}
for (const l of labels) {
  const v = get(l, "homeRegroup");
  row("1 home screen regroup after a change", l, v, "us", l === "10000" ? "≤ 1 ms" : "—", v <= 1000);
}
{
  const a = get("1000", "homeRegroup"), b = get("10000", "homeRegroup");
  row("1 regroup growth 1,000 → 10,000", "10000", a && b ? b / a : undefined, "x", "≤ 11×", b / a <= 11);
}
for (const l of labels) {
  const v = get(l, "reachabilityEvent");
  row("2 reachability change to frame, last row", l, v, "us", l === "10000" ? "≤ 100 µs" : "—", v <= 100);
}
for (const l of labels) {
  const v = get(l, "valueEvent");
  row("3 value event to frame", l, v, "us", "≤ 100 µs", v <= 100);
}
for (const l of labels) {
  const v = get(l, "valueEvent", "sent_bytes_most");
  row("3 bytes sent to a browser for one value change", l, v, "B", "≤ 300 B", v <= 300);
  const d = get(l, "valueEvent", "difference_us");
  row("3 its difference made for one browser", l, d, "us", "—", true);
  const more = get(l, "valueEvent", "difference_another_browser_us");
  row("3 the same for each further browser", l, more, "us", "—", true);
}
{
  const base = get("100", "homeFrameBytes", "frame_bytes");
  for (const l of labels) {
    const v = get(l, "homeFrameBytes", "frame_bytes");
    row("4 home screen frame size", l, v, "B", l === "10000" ? "≤ 1.1 × size at 100" : "—", base && v <= 1.1 * base);
  }
}
for (const l of labels) {
  // What the browser's window costs: three screens of rows instead of the default 30, and
  // the difference when it moves on by a screen.
  const frame = get(l, "scrollByScreen", "window_frame_bytes");
  if (frame === undefined) continue;
  row("4 home screen frame size with a browser's window (a screen and a screen around it)", l, frame, "B", "—", true);
  const ratio = get(l, "scrollByScreen", "sent_over_frame");
  row("19 bytes sent for a scroll by one screen, over that frame", l, ratio, "x", "≤ 0.5×", ratio <= 0.5);
  row("19 the same, bytes (mean)", l, get(l, "scrollByScreen", "sent_bytes"), "B", "—", true);
}
{
  // The home list scrolled by a screen at a time in Chromium (tests/e2e/perf-scroll.mjs).
  const home = scrolled[0]?.home ?? labels[labels.length - 1];
  const pick = (figure) => scrolled.find((r) => r.figure === figure)?.value;
  const frames = pick("scroll_empty_frames");
  row("19 scroll by one screen: frames that showed an empty row", home, frames, "", "0", frames === 0);
  row("19 scroll by one screen: empty rows shown, summed", home, pick("scroll_empty_rows"), "", "—", true);
  const median = pick("scroll_drawn_median"), p99 = pick("scroll_drawn_p99");
  row("19 scroll by one screen → every visible row drawn, median", home, median, "ms", "≤ 4 ms", median <= 4);
  row("19 scroll by one screen → every visible row drawn, 99th pct", home, p99, "ms", "—", true);
}
for (const l of labels) {
  const v = get(l, "searchKeystroke");
  row("17 search keystroke at 10,000 accessories (filter + frame)", l, v, "us", l === "10000" ? "≤ 16 ms" : "—", v <= 16000);
}
for (const l of labels) {
  const one = fromBrowser("rss_per_scene_1", l), twenty = fromBrowser("rss_per_scene_20", l);
  if (one === undefined && twenty === undefined) continue;
  row("18 resident memory per open scene, 1 browser", l, one, "B", "—", true);
  row("18 resident memory per open scene, 20 browsers", l, twenty, "B", "—", true);
}
for (const l of labels) {
  const median = fromBrowser("slider_median", l), p99 = fromBrowser("slider_p99", l);
  if (median === undefined && p99 === undefined) continue;
  row("5 slider round trip in Chromium, median", l, median, "ms", "≤ 16 ms", median <= 16);
  row("5 slider round trip in Chromium, 99th pct", l, p99, "ms", "≤ 50 ms", p99 <= 50);
}
for (const l of labels) {
  const v = fromBrowser("startup", l);
  row("6 start-up to first frame in a browser", l, v, "ms", l === "10000" ? "≤ 500 ms" : "—", v <= 500);
}
for (const l of ["150", "10000"]) {
  const cold = fromBrowser("first_screen_cold", l), warm = fromBrowser("first_screen_warm", l);
  row("20 navigation → first screen of rows, fresh browser context (median)", l, cold, "ms", "≤ 60 ms", cold <= 60);
  row("20 navigation → first screen of rows, reloaded, cached (median)", l, warm, "ms", "≤ 40 ms", warm <= 40);
}
for (const l of labels) {
  const v = fromBrowser("rss_per_characteristic", l);
  row("7 resident memory per characteristic", l, v, "B", l === "10000" ? "≤ 1024 B" : "—", v <= 1024);
}
for (const l of labels) {
  const v = fromBrowser("rss_peak_over_steady", l);
  row("7 start-up peak resident over steady", l, v, "x", l === "10000" ? "≤ 1.5×" : "—", v <= 1.5);
}
for (const l of labels) {
  const cpu = get(l, "valueEventStream", "loop_cpu_percent");
  const perTurn = get(l, "valueEventStream", "max_frames_per_turn");
  const burst = get(l, "valueEventStream", "frames_for_burst_of_10");
  row("8 1,000 value events/s: loop time", l, cpu, "%", "≤ 10 % of a core", cpu <= 10);
  row("8 frames per loop turn (most; burst of 10)", l, perTurn === undefined ? undefined : `${perTurn}; ${burst}`, "", "≤ 1", perTurn <= 1 && burst <= 1);
}
{
  // The trigger engine's home of its own: 10,000 enabled triggers, none of them firing.
  const triggers = benchmarkFile("triggers.json");
  const micros = (name) => (triggers[name] && !triggers[name].error ? triggers[name].micros : undefined);
  const schedule = micros("BM_ScheduleTenThousandTriggers");
  row("9 scheduling the next firing of 10,000 triggers", "—", schedule, "us", "≤ 10 ms", schedule <= 10000);
  const check = micros("BM_ValueEventOnAWatchedCharacteristic");
  row("10 a value event checked against 10,000 enabled triggers, none matching", "—", check, "us", "≤ 20 µs", check <= 20);
}
{
  // A session to a paired bridge of 150 accessories: connect, pair-verify, GET /accessories.
  const file = join(dir, "network.jsonl");
  const lines = existsSync(file) ? readFileSync(file, "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)) : [];
  const r = lines.find((l) => l.figure === "network connect");
  const home = `bridge, ${r ? r.accessories : 150} accessories`;
  row("11 connect + pair-verify + GET /accessories (median)", home, r?.median_ms, "ms", "≤ 300 ms", r?.median_ms <= 300);
  // A press on the outlet's switch in the page until the accessory's value changed.
  const press = lines.find((l) => l.figure === "network switch press")?.value;
  row("12 network switch press in the browser → accessory changed (median)", "bridge", press, "ms", "≤ 16 ms", press <= 16);
  // What joining the home costs per characteristic of a network bridge, against what a
  // characteristic of a simulated device costs (row 7 on the largest home).
  const added = lines.find((l) => l.figure === "rss_per_network_characteristic")?.value;
  const largest = labels[labels.length - 1];
  const simulated = fromBrowser("rss_per_characteristic", largest);
  row("13 resident memory per network characteristic (150 less 7 accessories)", "bridge", added, "B",
      `≤ row 7 (${largest}: ${fmt(simulated, "B")})`, added <= simulated);
  // The same bridge's whole gain over its characteristics, what joining costs once included.
  const joined = lines.find((l) => l.figure === "rss_network_bridge_joined")?.value;
  row("13 resident memory per network characteristic, one-off part included", "bridge", joined, "B", "—", true);
}
for (const l of labels) {
  // The same seconds of events with every value recorded in the value history, against as many
  // without, taken in turns.
  const extra = get(l, "valueEventStreamRecorded", "loop_cpu_percent_added");
  row("14 1,000 value events/s recorded in the history: loop time on top of 8", l, extra, "%", "≤ 5 % of a core", extra <= 5);
}
{
  const history = benchmarkFile("history.json");
  const pick = (name, field) => (history[name] && !history[name].error ? history[name][field] : undefined);
  const month = pick("BM_Chart30Days", "micros"), year = pick("BM_Chart1Year", "micros");
  row("15 30-day chart of one characteristic, a year of history, 10,000 characteristics", "—", month, "us", "≤ 10 ms", month <= 10000);
  row("15 1-year chart of one characteristic, same file", "—", year, "us", "≤ 20 ms", year <= 20000);
  const bytes = pick("BM_BytesPerRawSample", "bytes_per_sample");
  row("16 database growth per raw sample", "—", bytes, "B", "≤ 40 B", bytes <= 40);
}
{
  // A press, a drag and 20 browsers under a stream of values, in Chromium on the demo home.
  const file = join(dir, "press.jsonl");
  const lines = existsSync(file) ? readFileSync(file, "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)) : [];
  const press = (figure) => lines.find((l) => l.figure === figure)?.value;
  const median = press("press_median"), p99 = press("press_p99");
  row("21 switch press → the row shows the device's value, median", "demo", median, "ms", "≤ 12 ms", median <= 12);
  row("21 switch press → the row shows the device's value, 99th pct", "demo", p99, "ms", "≤ 33 ms", p99 <= 33);
  const dragMedian = press("drag_median"), dragP99 = press("drag_p99");
  row("22 slider dragged at 60 Hz → each value shown, median", "demo", dragMedian, "ms", "≤ 12 ms", dragMedian <= 12);
  row("22 slider dragged at 60 Hz → each value shown, 99th pct", "demo", dragP99, "ms", "≤ 33 ms", dragP99 <= 33);
  const cpu = press("load_cpu"), growth = press("load_rss_growth");
  row("23 1,000 value events/s, 20 browsers on different screens: process CPU", "demo", cpu, "%", "≤ 20 % of a core", cpu <= 20);
  row("23 the same: resident memory growth over the run", "demo", growth, "MB", "≤ 2 MB", growth <= 2 * 1048576);
}
if (existsSync(join(dir, "db.json"))) {
  for (const b of JSON.parse(readFileSync(join(dir, "db.json"), "utf8")).benchmarks || []) {
    const [name, size] = b.name.split("/");
    row(`db ${name}`, size || "1000", b.real_time * toMicros[b.time_unit || "ns"], "us", "—", true);
  }
}

const header = ["figure", "home", "value", "target", "holds"];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
const line = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(" | ")} |`;
console.log(line(header));
console.log(`|${widths.map((w) => "-".repeat(w + 2)).join("|")}|`);
for (const r of rows) console.log(line(r));
console.log(failures === 0 ? "\nEvery target holds." : `\n${failures} target(s) missed.`);
process.exit(failures === 0 ? 0 : 1);
