// The history chart in Chromium, against the real domivo with the demo home: a sensor's
// characteristic screen shows its chart, values the sensor reports extend it, the range
// buttons change what it shows, the pointer reads a value off it, and on a phone's width it
// fits its row and the screen. The points may come from recorded history or only from the
// values heard since the start: the tests read what the page shows.
// The tests run in order on one application.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { closeDomivo, exactly, findRow, openDomivo } from "../harness.mjs";

const binary = process.env.DOMIVO_BINARY;

describe("a sensor's history chart", { skip: !binary && "DOMIVO_BINARY does not name the domivo binary" }, () => {
  let dir;
  let app;
  let browser;
  let page;
  let list;
  let detail;

  const waitIn = (fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });
  const titleIs = (title) =>
    waitIn((t) => document.querySelector('.pane[data-role="secondary"] .nav-title')?.textContent === t, title);
  const chart = () => page.locator(".chart.full");
  const plot = () => chart().locator("svg.chart-plot");
  const pointCount = () => chart().evaluate((c) => Number(c.dataset.points));
  const timeMarks = () => chart().locator(".chart-axis-time").allTextContents();
  const pressedRange = () => chart().locator('.chart-range[aria-pressed="true"]').textContent();

  before(async () => {
    ({ dir, app, browser, page, list, detail } = await openDomivo("chart", { demo: true }));
  });

  after(() => closeDomivo({ dir, app, browser }));

  test("a temperature sensor's characteristic screen ends with its chart", async () => {
    await (await findRow(page, list, "Climat chambre", { fromTop: false })).click();
    const service = detail.locator('.row[data-class="ServiceCell"]', {
      has: page.locator('[data-identifier="typeLabel"]', { hasText: exactly("Temperature Sensor Service") }),
    });
    await service.click();
    await titleIs("Temperature Sensor Service");
    // The service screen's number row carries a sparkline beside its value, which still reads as before.
    const row = detail.locator('.row[data-class="CharacteristicCell"]', {
      has: page.locator('[data-identifier="nameLabel"]', { hasText: exactly("Current Temperature") }),
    });
    await row.locator('[data-identifier="sparkline"] svg[role="img"]').waitFor({ state: "attached" });
    assert.match(await row.locator('[data-identifier="valueLabel"]').textContent(), /^-?\d+\.\d°C$/);

    await row.locator('[data-identifier="nameLabel"]').click();
    await titleIs("Current Temperature");
    await chart().scrollIntoViewIfNeeded();
    await waitIn(() => Number(document.querySelector(".chart.full")?.dataset.points) >= 1);
    const headers = await detail.locator(".section-header").allTextContents();
    assert.deepEqual(headers.map((h) => h.toLowerCase()), ["characteristic properties", "current value", "history"]);
    assert.equal(await pressedRange(), "24 h");
    assert.deepEqual(await chart().locator(".chart-range").allTextContents(), ["1 h", "24 h", "7 d", "30 d", "1 y"]);
    // Its text alternative says what it shows; the value axis carries the unit.
    assert.match(await plot().getAttribute("aria-label"),
      /^Current Temperature, last 24 hours: minimum -?\d+\.\d°C, maximum -?\d+\.\d°C, latest -?\d+\.\d°C$/);
    const valueMarks = await chart().locator(".chart-axis-value").allTextContents();
    assert.ok(valueMarks.length >= 2 && valueMarks.every((m) => /°C$/.test(m)), valueMarks.join(" "));
    assert.ok((await timeMarks()).length >= 2);
  });

  test("values the sensor reports extend the chart", async () => {
    // The time of the newest point drawn. A chart of recorded history may already hold its
    // most points (then it is asked again rather than grown), so its end is what moves on.
    const newestAfter = (t) => {
      const view = document.querySelector(".chart.full")?.chartData;
      const last = view?.points?.at(-1);
      return last && view.from + last[0] * 1000 > t;
    };
    const newest = () => chart().evaluate((c) => c.chartData.from + c.chartData.points.at(-1)[0] * 1000);
    // The simulated sensor drifts every half minute: two of its readings.
    const first = await newest();
    await waitIn(newestAfter, first, 45000);
    const second = await newest();
    await waitIn(newestAfter, second, 80000);
    assert.ok((await pointCount()) >= 3);
    const line = await chart().locator(".chart-line").getAttribute("d");
    assert.match(line, /^M[\d.]+,[\d.]+L/, "a line joins the points");
  });

  test("the range buttons change what the chart shows", async () => {
    const dayMarks = await timeMarks();
    for (const [range, description] of [["7 d", "last 7 days"], ["1 h", "last hour"], ["24 h", "last 24 hours"]]) {
      await chart().getByRole("button", { name: range, exact: true }).click();
      await waitIn((d) => document.querySelector(".chart.full svg.chart-plot")?.getAttribute("aria-label")?.includes(d), description);
      assert.equal(await pressedRange(), range);
      if (range === "7 d") assert.notDeepEqual(await timeMarks(), dayMarks, "the time axis follows the range");
    }
    assert.deepEqual(await timeMarks(), dayMarks);
    // Asked afresh, the chart holds the two readings recorded while it was open (seconds
    // apart), then the value now.
    assert.ok((await pointCount()) >= 2, `${await pointCount()} points`);
  });

  test("the pointer reads the value under it", async () => {
    const box = await plot().boundingBox();
    await page.mouse.move(box.x + box.width - 14, box.y + box.height / 2);
    await waitIn(() => document.querySelector(".chart.full .chart-readout")?.classList.contains("pointing"));
    // A bucket reads its range too: "18.6°C (18.6°C – 18.7°C) · 4:52 AM".
    assert.match(await chart().locator(".chart-readout").textContent(), /^-?\d+\.\d°C( \([^)]*\))? · /);
    assert.equal(await chart().locator(".chart-marker").getAttribute("visibility"), "visible");
    await page.mouse.move(box.x + box.width / 2, box.y - 80);
    await waitIn(() => !document.querySelector(".chart.full .chart-readout")?.classList.contains("pointing"));
  });

  test("on a phone's width the chart fits its row and the screen", async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await waitIn(() => document.querySelector("#app .pane .screen:last-child .nav-title")?.textContent === "Current Temperature" &&
      document.querySelectorAll(".pane").length === 1);
    await chart().scrollIntoViewIfNeeded();
    await waitIn(() => {
      const c = document.querySelector(".chart.full")?.getBoundingClientRect();
      return c && c.width > 0 && c.right <= 390;
    });
    const rowBox = await page.locator(".row.chart-row").boundingBox();
    const inside = (inner, outer, what) => {
      assert.ok(inner.x >= outer.x - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5, `${what} fits across: ${JSON.stringify({ inner, outer })}`);
      assert.ok(inner.y >= outer.y - 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5, `${what} fits down: ${JSON.stringify({ inner, outer })}`);
    };
    const viewport = { x: 0, y: 0, width: 390, height: 844 };
    inside(await chart().boundingBox(), rowBox, "the chart in its row");
    const ranges = await chart().locator(".chart-ranges").boundingBox();
    inside(ranges, rowBox, "the range buttons in the row");
    inside(rowBox, viewport, "the row on the screen");
    // Nothing of it is cut off: every time mark is drawn inside the plot.
    const plotBox = await plot().boundingBox();
    assert.ok(ranges.y + ranges.height <= plotBox.y + 0.5, `the range buttons sit above the plot: ${JSON.stringify({ ranges, plotBox })}`);
    inside(plotBox, rowBox, "the plot in its row");
    for (const mark of await chart().locator(".chart-axis-time").all()) inside(await mark.boundingBox(), plotBox, "a time mark");
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, "the page does not scroll sideways");
  });
});
