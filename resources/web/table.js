// A table: grouped sections with headers, drawn in a scroll area as tall as all its rows.
// Only the rows the server sent (its window) have content; the others are drawn as empty
// rows. The window holds a screen of rows above and below the view, and scrolling asks for
// the next window while half a screen of that margin is still left, so rows are drawn
// before they come into view.

import { el, setText, setAttr, setData, setFlag, setClassName, toggleClass, setStyle, reconcile, cssColor } from "./dom.js";
import { renderViews } from "./controls.js";
import { chartRowHeight } from "./chart.js";

function cssPixels(name, fallback) {
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

const MIN_MARGIN = 6;      // rows asked for beyond each edge of the view, at the least
const MAX_ROWS = 200;      // the server takes at most this many rows at once
const TOP_PADDING = 8;
const BOTTOM_PADDING = 32;
const SECTION_BOTTOM = 8;

// The elements of a row that take input of their own.
const controlSelector = "input, button, textarea, select, .segmented";

const isControl = (v) => ["switch", "slider", "segmentedControl", "textField", "button"].includes(v.kind);

export class TableRenderer {
  constructor(scroller, ctx) {
    this.scroller = scroller;
    this.ctx = ctx;
    this.node = el("div", "table", { role: "presentation" });
    scroller.append(this.node);
    this.table = null;
    this.layout = [];
    this.requested = null;
    this.rowHeight = cssPixels("--row-height", 52);
    this.headerHeight = cssPixels("--header-height", 38);
    this.sectionGap = cssPixels("--section-gap", 18);
    // Browsers send scroll events once per display frame, as the frame is made: the next
    // window is asked for in that frame, not one later.
    scroller.addEventListener("scroll", () => this.followViewport(), { passive: true });
    // A wider or narrower pane shares its rows between labels and values again.
    new ResizeObserver(() => this.fitValues()).observe(scroller);
    // Tapping anywhere else closes a row's revealed delete button.
    scroller.addEventListener("pointerdown", (e) => {
      for (const row of this.node.querySelectorAll(".row.swiped")) if (!row.contains(e.target) && e.target !== row.parts.remove) row.classList.remove("swiped");
    });
  }

  render(table) {
    this.table = table;
    toggleClass(this.node, "plain", table.style === "plain");
    setAttr(this.node, "data-id", table.id);
    // Section positions: header (or a gap), then the rows.
    // A long table sends only the sections around its viewport, with counts for the others.
    let y = TOP_PADDING + this.spanHeight(table.before);
    this.layout = table.sections.map((section, position) => {
      const index = section.index ?? position;
      const hasHeader = section.header !== null && section.header !== undefined && section.header !== "";
      const headerTop = y;
      y += hasHeader ? this.headerHeight : this.sectionGap;
      const rowsTop = y;
      const tall = this.tallRows(section);
      y += section.rows * this.rowHeight + tall.extra + SECTION_BOTTOM;
      return { index, section, hasHeader, headerTop, rowsTop, tall };
    });
    this.layoutBottom = y;
    setStyle(this.node, "height", `${y + this.spanHeight(table.after) + BOTTOM_PADDING}px`);

    const parts = [];
    for (const part of this.layout) {
      if (part.hasHeader) parts.push({ key: `h${part.index}`, kind: "header", part });
      if (part.section.rows > 0) parts.push({ key: `g${part.index}`, kind: "group", part });
    }
    reconcile(
      this.node,
      parts,
      (p) => p.key,
      (p) => (p.kind === "header" ? el("h3", "section-header") : el("div", "group", { role: "list" })),
      (node, p) => {
        if (p.kind === "header") {
          setStyle(node, "top", `${p.part.headerTop}px`);
          setText(node, p.part.section.header);
        } else {
          setStyle(node, "top", `${p.part.rowsTop}px`);
          setStyle(node, "height", `${p.part.section.rows * this.rowHeight + p.part.tall.extra}px`);
          setAttr(node, "aria-label", p.part.section.header || null);
          this.renderRows(node, p.part.section, p.part.index, p.part.tall);
        }
      },
    );

    for (const [section, row] of table.fade || []) {
      const node = this.node.querySelector(`.row[data-section="${section}"][data-row="${row}"]`);
      if (!node) continue;
      node.classList.remove("fade");
      void node.offsetWidth;  // restart the animation
      node.classList.add("fade");
    }
    this.followViewport();
    this.fitValues();
  }

  // Shares each label-and-value row between the two: the label keeps its whole width when
  // the value fits beside it on two lines at most, else it gives up what the value needs
  // (down to 40% of the row). Measured again only when a row's texts or width changed.
  fitValues() {
    if (!this.node.isConnected) return;
    for (const row of this.node.querySelectorAll(".row.style-value1, .row.side-text")) {
      const label = row.querySelector(".row-line");
      const main = row.classList.contains("side-text") ? row.querySelector(".row-main") : label;
      const value = row.classList.contains("side-text") ? row.querySelector(".row-side .role-value") : row.querySelector(".row-detail");
      if (!main || !value || value.hidden || row.clientWidth === 0) continue;
      const style = getComputedStyle(row);
      // A sparkline beside the value takes its own width (and the gap) from the value's room.
      const side = value.closest(".row-side");
      const sparkline = side?.querySelector(".chart.sparkline");
      const sparklineWidth = sparkline && sparkline.offsetWidth > 0
        ? sparkline.offsetWidth + (parseFloat(getComputedStyle(side).columnGap) || 0) : 0;
      const room = row.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
        (row.querySelector(".row-accessory.chevron, .row-accessory.checkmark") ? 20 : 0) - 10 - sparklineWidth;
      const key = `${room}|${main.textContent}|${value.textContent}`;
      if (row.fitKey === key) continue;
      row.fitKey = key;
      row.style.removeProperty("--label-width");
      // The label's own width: its texts laid out whole (each truncates in its own box).
      const badges = Array.from(main.querySelectorAll(".badge")).filter((b) => !b.hidden).reduce((sum, b) => sum + b.offsetWidth + 8, 0);
      const texts = Array.from(main.querySelectorAll(".row-text, .view-label:not(.badge)")).filter((t) => !t.hidden);
      const labelWidth = Math.max(0, ...texts.map((t) => t.scrollWidth + (t.classList.contains("role-title") || t.classList.contains("row-text") ? badges : 0))) + 1;
      // The value on one line at its own width.
      value.style.whiteSpace = "nowrap";
      value.style.display = "inline-block";
      value.style.width = "max-content";
      value.style.flex = "none";
      const valueWidth = value.getBoundingClientRect().width;
      value.style.flex = "";
      value.style.whiteSpace = "";
      value.style.display = "";
      value.style.width = "";
      // Two lines need half the width and a little more (breaks seldom fall in the middle),
      // and room for the longest word: a word is never broken while the label can give way.
      const text = value.textContent;
      const longest = Math.max(...text.split(/[\s-]+/).map((w) => w.length));
      const twoLines = Math.max(Math.ceil(valueWidth / 2) + 24, Math.ceil((valueWidth * (longest + 1)) / Math.max(1, text.length)));
      let share = labelWidth;
      if (labelWidth + valueWidth > room && labelWidth + twoLines > room) share = Math.max(room - twoLines, room * 0.4);
      row.style.setProperty("--label-width", `${Math.max(0, Math.floor(share))}px`);
    }
  }

  // Rows are all one height but for the few that hold a chart: for each such row sent, the
  // height it takes beyond a row's, and the sum of them.
  tallRows(section) {
    const extraOf = new Map();
    let extra = 0;
    for (const cell of section.cells) {
      const height = chartRowHeight(cell);
      if (height === null) continue;
      extraOf.set(cell.row, height - this.rowHeight);
      extra += height - this.rowHeight;
    }
    return { extraOf, extra };
  }

  // Where a row starts in its section, below the tall rows before it.
  rowTop(tall, row) {
    let top = row * this.rowHeight;
    for (const [r, extra] of tall.extraOf) if (r < row) top += extra;
    return top;
  }

  // The height of sections that were only counted: headers (or gaps), rows, bottoms.
  spanHeight(span) {
    if (!span) return 0;
    return span.headers * this.headerHeight + (span.sections - span.headers) * this.sectionGap +
      span.rows * this.rowHeight + span.sections * SECTION_BOTTOM;
  }

  // Each row sits in a list item of its own (laid out as if it were not there), so the
  // section reads as a list while the row keeps its own role (a button, a group).
  renderRows(group, section, sectionIndex, tall) {
    reconcile(
      group,
      section.cells,
      (c) => c.id,
      () => {
        const item = el("div", "row-item", { role: "listitem" });
        item.row = this.createRow();
        // The delete button stands beside the row, not in it: a button inside a button
        // could not be reached by assistive technology.
        item.append(item.row, item.row.parts.remove);
        return item;
      },
      (item, cell) => this.updateRow(item.row, cell, section, sectionIndex, tall),
    );
  }

  createRow() {
    const row = el("div", "row", { tabindex: "0" });
    const main = el("div", "row-main");
    const line = el("div", "row-line");
    const text = el("span", "row-text");
    const lineViews = el("span", "row-line-views");
    // Spaces between the parts (flex layout does not draw them) keep the words of the row's
    // text apart for assistive technology, as its label has them.
    line.append(text, " ", lineViews);
    const detail = el("span", "row-detail");
    const subViews = el("div", "row-sub-views");
    main.append(line, " ", detail, " ", subViews);
    const side = el("div", "row-side");
    const accessory = el("span", "row-accessory", { "aria-hidden": "true" });
    const remove = el("button", "row-delete", { type: "button", tabindex: "-1" });
    remove.textContent = "Delete";
    row.append(main, " ", side, " ", accessory);
    row.parts = { main, line, text, lineViews, detail, subViews, side, accessory, remove };

    const tap = () => {
      if (row.classList.contains("swiped")) return row.classList.remove("swiped");
      if (!row.classList.contains("selectable")) return;
      this.ctx.send({ type: "tapRow", ...this.rowAddress(row) });
    };
    // A press that began on a control in the row (a slider being dragged, a switch) never
    // selects the row, even when it ends beside the control: the browser then sends the
    // click to the row itself, as happens when the row's layout moves during a drag.
    let pressOnControl = false;
    row.addEventListener("pointerdown", (e) => {
      pressOnControl = Boolean(e.target.closest(controlSelector));
    }, true);
    row.addEventListener("click", (e) => {
      const fromControl = pressOnControl;
      pressOnControl = false;
      if (row.dataset.swipedNow) {
        delete row.dataset.swipedNow;
        return;
      }
      if (e.target.closest(".row-delete")) return;
      if (fromControl || e.target.closest(controlSelector)) return;
      tap();
    });
    row.addEventListener("keydown", (e) => {
      if (e.target !== row) return;
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        tap();
      } else if ((e.key === "Delete" || e.key === "Backspace") && row.dataset.editable) {
        e.preventDefault();
        row.classList.add("swiped");
        remove.tabIndex = 0;
        remove.focus();
      } else if (e.key === "Escape") {
        row.classList.remove("swiped");
      }
    });
    row.addEventListener("contextmenu", (e) => {
      if (!row.dataset.editable) return;
      e.preventDefault();
      row.classList.add("swiped");
    });
    remove.addEventListener("click", (e) => {
      e.stopPropagation();
      row.classList.remove("swiped");
      this.ctx.send({ type: "deleteRow", ...this.rowAddress(row) });
    });
    // Swipe left to reveal the delete button.
    let start = null;
    row.addEventListener("pointerdown", (e) => {
      start = row.dataset.editable && !e.target.closest(controlSelector) ? { x: e.clientX, y: e.clientY } : null;
    });
    row.addEventListener("pointermove", (e) => {
      if (!start) return;
      const dx = e.clientX - start.x;
      const dy = Math.abs(e.clientY - start.y);
      if (dy > 24) start = null;
      else if (dx < -48) {
        row.classList.add("swiped");
        row.dataset.swipedNow = "1";
        start = null;
      } else if (dx > 48 && row.classList.contains("swiped")) {
        row.classList.remove("swiped");
        row.dataset.swipedNow = "1";
        start = null;
      }
    });
    row.addEventListener("pointerup", () => { start = null; });
    return row;
  }

  rowAddress(row) {
    return {
      table: Number(this.table.id),
      section: Number(row.dataset.section),
      row: Number(row.dataset.row),
      cell: Number(row.dataset.id),
      reload: Number(this.table.reload || 0),
    };
  }

  updateRow(node, cell, section, sectionIndex, tall) {
    // A row a frame carried over unchanged is the very same object (differences leave the
    // rest of the frame as it was): its element stays untouched, unless a taller row above
    // it (a chart) moved it.
    const top = this.rowTop(tall, cell.row);
    if (node.shownCell === cell && node.shownRows === section.rows && node.shownTop === top) return;
    node.shownCell = cell;
    node.shownRows = section.rows;
    node.shownTop = top;
    const p = node.parts;
    setData(node, "id", cell.id);
    setData(node, "section", cell.section);
    setData(node, "row", cell.row);
    if (cell.class) setData(node, "class", cell.class);
    setData(node, "editable", cell.editable ? "1" : undefined);
    setStyle(node, "top", `${top}px`);
    const height = chartRowHeight(cell);
    setStyle(node, "height", height === null ? "" : `${height}px`);
    toggleClass(node, "chart-row", height !== null);
    const style = `style-${cell.style}`;
    for (const c of Array.from(node.classList)) if (c.startsWith("style-") && c !== style) node.classList.remove(c);
    toggleClass(node, style, true);
    toggleClass(node, "selectable", cell.selectable);
    toggleClass(node, "selected", cell.selected);
    toggleClass(node, "last", cell.row === section.rows - 1);
    toggleClass(node, "hidden-cell", cell.hidden);
    if (!cell.editable) toggleClass(node, "swiped", false);
    // Only a row that can be removed has a delete button, for the eye and for assistive
    // technology alike.
    setFlag(p.remove, "hidden", !cell.editable);
    setStyle(p.remove, "top", `${cell.row * this.rowHeight}px`);

    applyLabel(p.text, cell.text);
    applyLabel(p.detail, cell.detail);

    const views = cell.views || [];
    const onLine = views.filter((v) => v.role === "title" || v.role === "badge");
    const below = views.filter((v) => v.role === "subtitle");
    const side = views.filter((v) => !onLine.includes(v) && !below.includes(v));
    const title = cell.text?.text ?? views.find((v) => v.role === "title")?.text ?? "";
    const interactive = views.some((v) => isControl(v) && !v.hidden);
    const shownSide = side.filter((v) => !v.hidden);
    const value = shownSide.find((v) => v.kind === "label" && v.role === "value");
    // How the title and what stands beside it share the row (see style.css).
    const sideKind = shownSide.some((v) => v.kind === "slider") ? "slider"
      : shownSide.some((v) => v.kind === "switch" || v.kind === "segmentedControl") ? "fixed"
      : value ? "text" : "";
    for (const kind of ["slider", "fixed", "text"]) toggleClass(node, `side-${kind}`, sideKind === kind);
    // A slider speaks the value its row shows ("21.5°C"), not its position.
    const ctx = { ...this.ctx, label: title, valueText: value?.text ?? null };
    renderViews(p.lineViews, onLine, ctx);
    renderViews(p.subViews, below, ctx);
    renderViews(p.side, side, ctx);
    toggleClass(p.side, "wide", side.some((v) => v.kind === "slider" || v.kind === "textField" || v.kind === "segmentedControl"));
    setFlag(p.subViews, "hidden", below.length === 0);
    setFlag(p.lineViews, "hidden", onLine.length === 0);

    const accessory = cell.accessory === "disclosureIndicator" || cell.accessory === "detailDisclosureButton" ? "chevron"
      : cell.accessory === "checkmark" ? "checkmark" : "";
    setClassName(p.accessory, `row-accessory ${accessory}`.trim());

    // A plain tappable row is a button; any other row (controls of its own, or a fact) is a
    // labelled group. Each sits in the section list's item.
    setAttr(node, "role", cell.selectable && !interactive ? "button" : "group");
    // The label reads as the row does: title, badges, detail, the rest.
    const shownLabels = (list) => list.filter((v) => v.kind === "label" && !v.hidden && v.role !== "title").map((v) => v.text);
    const parts = [title, ...shownLabels(onLine), cell.detail?.hidden ? "" : cell.detail?.text, ...shownLabels([...below, ...side])];
    setAttr(node, "aria-label", parts.filter(Boolean).join(", ") || null);
    setAttr(p.remove, "aria-label", cell.editable ? `Delete ${title}` : null);
    setAttr(node, "aria-selected", null);
    setAttr(node, "aria-current", cell.selected ? "true" : null);
  }

  // Asks the server for the rows the scroll area shows and a screen of rows above and below
  // them, once the window it sent keeps less than half a screen beyond either edge of the
  // view (or a window asked for and not yet sent does).
  followViewport() {
    const table = this.table;
    if (!table || !table.loaded || table.rows === 0) return;
    const top = this.scroller.scrollTop;
    const bottom = top + Math.max(this.scroller.clientHeight, this.rowHeight);
    let first = null;
    let last = null;
    for (const part of this.layout) {
      const rows = part.section.rows;
      if (rows === 0) continue;
      const start = part.rowsTop;
      const end = start + rows * this.rowHeight;
      if (end <= top || start >= bottom) continue;
      const from = Math.max(0, Math.floor((top - start) / this.rowHeight));
      const to = Math.min(rows - 1, Math.floor((bottom - start - 1) / this.rowHeight));
      const flatFrom = part.section.first + from;
      const flatTo = part.section.first + to;
      first = first === null ? flatFrom : Math.min(first, flatFrom);
      last = last === null ? flatTo : Math.max(last, flatTo);
    }
    if (first === null) {
      // Scrolled into sections that were only counted: guess the row from the counted height;
      // the next frame brings those sections.
      const before = table.before, after = table.after;
      if (!before || !after) return;
      if (top < TOP_PADDING + this.spanHeight(before)) {
        const share = Math.max(0, top - TOP_PADDING) / Math.max(1, this.spanHeight(before));
        first = Math.floor(share * before.rows);
      } else {
        const share = Math.max(0, top - this.layoutBottom) / Math.max(1, this.spanHeight(after));
        first = table.rows - after.rows + Math.floor(share * after.rows);
      }
      first = Math.min(Math.max(0, first), Math.max(0, table.rows - 1));
      last = Math.min(table.rows - 1, first + Math.ceil((bottom - top) / this.rowHeight));
    }
    // The margin: a screen of rows (the rows a screen holds, not the rows now in view, which
    // are fewer where a section's end shows), within what the server takes at once.
    const screen = Math.max(last - first + 1, Math.ceil((bottom - top) / this.rowHeight));
    const margin = Math.max(MIN_MARGIN, Math.min(screen, Math.floor((MAX_ROWS - (last - first + 1)) / 2)));
    const need = Math.max(0, first - Math.floor(margin / 2));
    const needEnd = Math.min(table.rows, last + 1 + Math.floor(margin / 2));
    const covers = (w) => w && w.table === table.id && w.first <= need && w.first + w.count >= needEnd;
    const vp = { table: table.id, ...table.viewport };
    if (covers(vp)) {
      this.requested = null;
      return;
    }
    if (covers(this.requested)) return;
    const wantFirst = Math.max(0, first - margin);
    const wantCount = Math.min(MAX_ROWS, Math.min(table.rows, last + 1 + margin) - wantFirst);
    this.requested = { table: table.id, first: wantFirst, count: wantCount };
    this.ctx.send({ type: "viewport", table: Number(table.id), first: wantFirst, count: wantCount });
  }
}

function applyLabel(node, label) {
  if (!label) {
    setFlag(node, "hidden", true);
    return;
  }
  setFlag(node, "hidden", Boolean(label.hidden) || label.text === null || label.text === undefined);
  setData(node, "id", label.id);
  setText(node, label.text);
  setStyle(node, "color", label.color === "label" || label.color === "secondaryLabel" ? "" : cssColor(label.color));
}
