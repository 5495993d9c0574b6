// Charts of values over time, drawn as SVG: a line with the minimum–maximum band of
// buckets, or steps for on/off and modes; the value axis with the marks the server
// formatted, the time axis in the viewer's own time zone, range buttons, and the value under
// the pointer or finger. A compact chart is a sparkline beside a row's value.
//
// The frame sends a chart as { style, compact, from, to (ms), axis: { min, max, labels:
// [[value, text]] }, unit, decimals, ranges, range, label, empty, points: [[seconds from
// `from`, value] or [seconds, value, minimum, maximum]] }.

import { el, setText, setAttr, toggleClass } from "./dom.js";

const SVG = "http://www.w3.org/2000/svg";
const svg = (tag, attributes = {}) => {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
};

// The height of a table row that holds a full chart (the rest of a table's rows keep theirs).
export const CHART_ROW_HEIGHT = 252;
const PLOT_HEIGHT = 190;
const SPARK_WIDTH = 72;
const SPARK_HEIGHT = 26;
const PAD = { left: 8, right: 12, top: 10, bottom: 24 };

// The height a table row needs for its cell: a full chart's, or none (the table's own).
export function chartRowHeight(cell) {
  return (cell.views || []).some((v) => v.kind === "chart" && !v.compact && !v.hidden) ? CHART_ROW_HEIGHT : null;
}

export function createChart(view, ctx) {
  return view.compact ? createSparkline() : createFullChart(ctx);
}

export function updateChart(node, view, ctx) {
  node.chartData = view;
  if (node.classList.contains("sparkline")) drawSparkline(node, view);
  else updateFullChart(node, view, ctx);
}

// ---- the points ----

// [{ t (ms), v, lo, hi, bucket }] from the frame's arrays.
function pointsOf(view) {
  return (view.points || []).map(([s, v, lo, hi]) => ({
    t: view.from + s * 1000, v, lo: lo ?? v, hi: hi ?? v, bucket: lo !== undefined,
  }));
}

// Scales of a plot `width` × `height` (inside the padding).
function scales(view, box) {
  const span = Math.max(1, view.to - view.from);
  const min = view.axis?.min ?? 0;
  const max = view.axis?.max ?? 1;
  const range = max - min || 1;
  return {
    x: (t) => box.left + ((t - view.from) / span) * box.width,
    y: (v) => box.top + box.height - ((v - min) / range) * box.height,
    t: (x) => view.from + ((x - box.left) / Math.max(1, box.width)) * span,
  };
}

const fmt = (n) => (Math.round(n * 10) / 10).toString();

// The line (or steps) through the points; steps hold the last state to the range's end.
function linePath(points, s, steps, end) {
  if (points.length === 0) return "";
  let d = `M${fmt(s.x(points[0].t))},${fmt(s.y(points[0].v))}`;
  for (let i = 1; i < points.length; i += 1) {
    const x = fmt(s.x(points[i].t));
    d += steps ? `H${x}V${fmt(s.y(points[i].v))}` : `L${x},${fmt(s.y(points[i].v))}`;
  }
  if (steps) d += `H${fmt(s.x(end))}`;
  return d;
}

// The band between the buckets' minima and maxima (empty when no point is a bucket).
function bandPath(points, s) {
  if (!points.some((p) => p.bucket)) return "";
  const top = points.map((p) => `${fmt(s.x(p.t))},${fmt(s.y(p.hi))}`);
  const bottom = points.map((p) => `${fmt(s.x(p.t))},${fmt(s.y(p.lo))}`).reverse();
  return `M${top.join("L")}L${bottom.join("L")}Z`;
}

// ---- sparkline ----

function createSparkline() {
  const node = el("span", "chart sparkline");
  const picture = svg("svg", { width: SPARK_WIDTH, height: SPARK_HEIGHT, viewBox: `0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`, preserveAspectRatio: "none", role: "img", focusable: "false" });
  picture.append(svg("path", { class: "chart-band" }), svg("path", { class: "chart-line" }));
  node.append(picture);
  return node;
}

function drawSparkline(node, view) {
  const points = pointsOf(view);
  const picture = node.firstChild;
  setAttr(picture, "aria-label", view.label || null);
  node.dataset.points = points.length;
  // One point draws no shape: the row shows none until there are two.
  toggleClass(node, "empty", points.length < 2);
  const lo = Math.min(...points.map((p) => p.lo));
  const hi = Math.max(...points.map((p) => p.hi));
  // A sparkline shows the shape: its own span, not the axis.
  const own = { ...view, axis: { min: lo, max: hi > lo ? hi : lo + 1 } };
  const s = scales(own, { left: 1, top: 2, width: SPARK_WIDTH - 2, height: SPARK_HEIGHT - 4 });
  const [band, line] = picture.children;
  setAttr(band, "d", bandPath(points, s) || null);
  setAttr(line, "d", points.length === 1 ? `M${fmt(s.x(points[0].t) - 1)},${fmt(SPARK_HEIGHT / 2)}h2` : linePath(points, s, view.style === "steps", view.to) || null);
}

// ---- full chart ----

function createFullChart(ctx) {
  const node = el("div", "chart full");
  const head = el("div", "chart-head");
  const readout = el("div", "chart-readout", { "aria-live": "polite" });
  const ranges = el("div", "chart-ranges", { role: "group", "aria-label": "Range" });
  head.append(readout, ranges);
  const plot = svg("svg", { class: "chart-plot", role: "img", tabindex: "0" });
  const grid = svg("g", { class: "chart-grid" });
  const band = svg("path", { class: "chart-band" });
  const line = svg("path", { class: "chart-line" });
  const dots = svg("g", { class: "chart-dots" });
  const marker = svg("g", { class: "chart-marker", visibility: "hidden" });
  marker.append(svg("line", { class: "chart-marker-line" }), svg("circle", { class: "chart-marker-dot", r: 4.5 }));
  const empty = svg("text", { class: "chart-empty", "text-anchor": "middle" });
  plot.append(grid, band, line, dots, marker, empty);
  node.append(head, plot);
  node.parts = { head, readout, ranges, plot, grid, band, line, dots, marker, empty };

  ranges.addEventListener("click", (e) => {
    const button = e.target.closest("button");
    if (!button || button.getAttribute("aria-pressed") === "true") return;
    ctx.send({ type: "pickRange", control: Number(node.dataset.id), index: Number(button.dataset.index) });
  });

  // The value under the pointer or finger: the nearest point in time. Touch moves along the
  // chart show it too; a vertical swipe still scrolls the page.
  const show = (clientX) => {
    const rect = plot.getBoundingClientRect();
    node.pointerIndex = nearestIndex(node, clientX - rect.left);
    drawMarker(node);
  };
  const hide = () => {
    node.pointerIndex = null;
    drawMarker(node);
  };
  plot.addEventListener("pointermove", (e) => show(e.clientX));
  plot.addEventListener("pointerdown", (e) => show(e.clientX));
  plot.addEventListener("pointerleave", hide);
  plot.addEventListener("pointercancel", hide);
  plot.addEventListener("touchmove", (e) => { if (e.touches[0]) show(e.touches[0].clientX); }, { passive: true });
  plot.addEventListener("touchend", hide);
  // The keyboard walks the points with the arrow keys (Home and End: the first and last).
  plot.addEventListener("keydown", (e) => {
    const count = node.points?.length ?? 0;
    if (!count) return;
    const at = node.pointerIndex ?? count - 1;
    const next = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: count - 1 }[e.key];
    if (next === undefined) {
      if (e.key === "Escape") hide();
      return;
    }
    e.preventDefault();
    node.pointerIndex = Math.max(0, Math.min(count - 1, next));
    drawMarker(node);
  });
  plot.addEventListener("blur", hide);

  // Redrawn at its new width when the pane or the window changes size.
  new ResizeObserver(() => { if (node.chartData) drawFullChart(node); }).observe(node);
  return node;
}

function updateFullChart(node, view, ctx) {
  const p = node.parts;
  setAttr(p.plot, "aria-label", view.label || null);
  // The range buttons, kept as the same nodes so focus stays on the one pressed.
  const titles = view.ranges || [];
  while (p.ranges.children.length > titles.length) p.ranges.lastChild.remove();
  titles.forEach((title, index) => {
    let button = p.ranges.children[index];
    if (!button) {
      button = el("button", "chart-range", { type: "button" });
      button.dataset.index = index;
      p.ranges.append(button);
    }
    setText(button, title);
    setAttr(button, "aria-pressed", index === view.range ? "true" : "false");
    button.disabled = view.enabled === false;
  });
  drawFullChart(node);
  void ctx;
}

// Time marks: round hours, days or months, about one per 80 pixels.
function timeMarks(view, width) {
  const span = view.to - view.from;
  const hour = 3600e3, day = 24 * hour;
  const wanted = Math.max(2, Math.min(7, Math.floor(width / 80)));
  const steps = [5 * 60e3, 10 * 60e3, 15 * 60e3, 30 * 60e3, hour, 2 * hour, 3 * hour, 4 * hour, 6 * hour, 12 * hour, day, 2 * day, 7 * day, 14 * day, 30 * day, 61 * day, 91 * day];
  const step = steps.find((s) => span / s <= wanted) ?? 182 * day;
  const marks = [];
  if (step >= 30 * day) {
    // Months: the first of each month, every so many.
    const every = Math.round(step / (30 * day));
    const d = new Date(view.from);
    d.setDate(1);
    d.setHours(0, 0, 0, 0);
    while (d.getTime() <= view.to) {
      if (d.getTime() >= view.from && d.getMonth() % every === 0) marks.push(d.getTime());
      d.setMonth(d.getMonth() + 1);
    }
  } else {
    // Local midnight-aligned steps (the time zone's offset taken into account).
    const offset = new Date(view.from).getTimezoneOffset() * 60e3;
    let t = Math.ceil((view.from - offset) / step) * step + offset;
    for (; t <= view.to; t += step) marks.push(t);
  }
  const format = step >= 30 * day ? { month: "short" }
    : step >= day ? { day: "numeric", month: "short" }
      : { hour: "numeric", minute: "2-digit" };
  const formatter = new Intl.DateTimeFormat(undefined, format);
  return marks.map((t) => ({ t, text: formatter.format(t) }));
}

function readoutTime(view, t) {
  const span = view.to - view.from;
  const format = span > 2 * 24 * 3600e3
    ? { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit" }
    : { hour: "numeric", minute: "2-digit" };
  return new Intl.DateTimeFormat(undefined, format).format(t);
}

// A value as the server's marks write it: the mark's own text where one has that value
// (YES, NO, a mode), else the number with the characteristic's places and unit.
function valueText(view, v) {
  const mark = (view.axis?.labels || []).find(([value]) => Math.abs(value - v) < 1e-9);
  if (mark && view.style === "steps") return mark[1];
  return `${v.toFixed(view.decimals ?? 0)}${view.unit || ""}`;
}

function drawFullChart(node) {
  const view = node.chartData;
  const p = node.parts;
  const width = Math.max(120, Math.round(p.plot.getBoundingClientRect().width || node.clientWidth || 300));
  const height = PLOT_HEIGHT;
  setAttr(p.plot, "viewBox", `0 0 ${width} ${height}`);
  setAttr(p.plot, "height", height);
  const labels = view.axis?.labels || [];
  // Room on the left for the longest value mark (about 7 pixels a character at 11 px).
  const labelWidth = Math.min(90, Math.max(24, ...labels.map(([, text]) => text.length * 6.5 + 6)));
  const box = { left: PAD.left + labelWidth, top: PAD.top, width: width - PAD.left - labelWidth - PAD.right, height: height - PAD.top - PAD.bottom };
  const s = scales(view, box);
  const points = pointsOf(view);
  node.points = points;
  node.scale = s;
  node.box = box;
  node.dataset.points = points.length;
  node.dataset.style = view.style;

  // Grid lines with the value marks, and the time marks below.
  p.grid.replaceChildren();
  for (const [value, text] of labels) {
    const y = fmt(s.y(value));
    p.grid.append(svg("line", { class: "chart-gridline", x1: box.left, x2: box.left + box.width, y1: y, y2: y }));
    const label = svg("text", { class: "chart-axis chart-axis-value", x: box.left - 6, y, "text-anchor": "end", "dominant-baseline": "middle" });
    label.textContent = text;
    p.grid.append(label);
  }
  for (const mark of timeMarks(view, box.width)) {
    const x = fmt(s.x(mark.t));
    p.grid.append(svg("line", { class: "chart-tick", x1: x, x2: x, y1: box.top + box.height, y2: box.top + box.height + 4 }));
    // A mark near an edge keeps its text inside the picture.
    const half = mark.text.length * 3.3;
    const at = Math.min(Math.max(Number(x), half + 1), width - half - 1);
    const label = svg("text", { class: "chart-axis chart-axis-time", x: fmt(at), y: height - 6, "text-anchor": "middle" });
    label.textContent = mark.text;
    p.grid.append(label);
  }

  setAttr(p.band, "d", bandPath(points, s) || null);
  setAttr(p.line, "d", linePath(points, s, view.style === "steps", view.to) || null);
  // Lone points (a line of one, or points far apart) are drawn as dots so they show.
  p.dots.replaceChildren();
  if (points.length <= 2 || view.style !== "steps" && points.length < 40) {
    for (const point of points) p.dots.append(svg("circle", { class: "chart-dot", cx: fmt(s.x(point.t)), cy: fmt(s.y(point.v)), r: 2.5 }));
  }
  setAttr(p.empty, "x", box.left + box.width / 2);
  setAttr(p.empty, "y", box.top + box.height / 2);
  p.empty.textContent = points.length ? "" : view.empty || "";
  if (node.pointerIndex != null && node.pointerIndex >= points.length) node.pointerIndex = null;
  drawMarker(node);
}

function nearestIndex(node, x) {
  const points = node.points || [];
  if (!points.length) return null;
  const t = node.scale.t(x);
  let best = 0;
  for (let i = 1; i < points.length; i += 1) if (Math.abs(points[i].t - t) < Math.abs(points[best].t - t)) best = i;
  return best;
}

function drawMarker(node) {
  const p = node.parts;
  const view = node.chartData;
  const point = node.pointerIndex != null ? node.points?.[node.pointerIndex] : null;
  if (!point) {
    p.marker.setAttribute("visibility", "hidden");
    // At rest the readout shows the latest value.
    const last = node.points?.[node.points.length - 1];
    setText(p.readout, last ? valueText(view, last.v) : "");
    toggleClass(p.readout, "pointing", false);
    return;
  }
  const x = fmt(node.scale.x(point.t));
  const [line, dot] = p.marker.children;
  line.setAttribute("x1", x);
  line.setAttribute("x2", x);
  line.setAttribute("y1", node.box.top);
  line.setAttribute("y2", node.box.top + node.box.height);
  dot.setAttribute("cx", x);
  dot.setAttribute("cy", fmt(node.scale.y(point.v)));
  p.marker.setAttribute("visibility", "visible");
  const range = point.bucket && point.lo !== point.hi ? ` (${valueText(view, point.lo)} – ${valueText(view, point.hi)})` : "";
  setText(p.readout, `${valueText(view, point.v)}${range} · ${readoutTime(view, point.t)}`);
  toggleClass(p.readout, "pointing", true);
}
