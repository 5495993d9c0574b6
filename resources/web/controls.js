// The views inside rows and bars: labels, badges, switches, sliders, segmented controls,
// text fields, buttons and bar buttons. Each is made once per toolkit object and then
// updated in place; what the user is doing (a drag, typing) is never overwritten.

import { el, setText, setAttr, setData, setFlag, setClassName, toggleClass, setStyle, reconcile, cssColor } from "./dom.js";
import { createChart, updateChart } from "./chart.js";

const systemItems = {
  done: { text: "Done" }, cancel: { text: "Cancel" }, edit: { text: "Edit" }, save: { text: "Save" },
  undo: { text: "Undo" }, redo: { text: "Redo" },
  add: { symbol: "+", label: "Add" }, compose: { symbol: "✎", label: "Compose" }, reply: { symbol: "↩", label: "Reply" },
  action: { symbol: "⇪", label: "Share" }, organize: { symbol: "▤", label: "Organize" }, bookmarks: { symbol: "❑", label: "Bookmarks" },
  search: { symbol: "⌕", label: "Search" }, refresh: { symbol: "↻", label: "Refresh" }, stop: { symbol: "✕", label: "Stop" },
  camera: { symbol: "◉", label: "Camera" }, trash: { symbol: "⌫", label: "Delete" }, play: { symbol: "▶", label: "Play" },
  pause: { symbol: "❚❚", label: "Pause" }, rewind: { symbol: "◀◀", label: "Rewind" }, fastForward: { symbol: "▶▶", label: "Fast Forward" },
  displayMode: { sidebar: true, label: "Show or hide the list" },
};

// ---- bar buttons ----

export function createBarItem(item, ctx) {
  if (item.system === "flexibleSpace") return el("span", "bar-flexible", { "aria-hidden": "true" });
  if (item.system === "fixedSpace") return el("span", "bar-fixed", { "aria-hidden": "true" });
  if (item.custom) {
    const holder = el("span", "bar-custom");
    holder.append(createView(item.custom, ctx));
    return holder;
  }
  const button = el("button", "bar-button", { type: "button" });
  button.addEventListener("click", () => ctx.send({ type: "tapBarItem", item: Number(button.dataset.id) }));
  return button;
}

export function updateBarItem(node, item, ctx) {
  // A part a frame carried over unchanged is the very same object: nothing to do.
  if (node.shownItem === item) return;
  node.shownItem = item;
  setData(node, "id", item.id);
  if (item.system === "flexibleSpace" || item.system === "fixedSpace") return;
  if (item.custom) {
    updateView(node.firstElementChild, item.custom, ctx);
    return;
  }
  const sys = item.system ? systemItems[item.system] : null;
  toggleClass(node, "done", item.style === "done" || item.system === "done");
  setFlag(node, "disabled", !item.enabled);
  if (item.title !== null && item.title !== undefined) {
    renderBarContent(node, "text", item.title);
    setAttr(node, "aria-label", null);
  } else if (sys?.sidebar) {
    renderBarContent(node, "sidebar", "");
    setAttr(node, "aria-label", sys.label);
  } else if (sys?.symbol) {
    renderBarContent(node, "symbol", sys.symbol);
    setAttr(node, "aria-label", sys.label);
  } else {
    renderBarContent(node, "text", sys?.text ?? item.identifier ?? "");
    setAttr(node, "aria-label", null);
  }
}

function renderBarContent(node, kind, text) {
  if (node.dataset.content === kind + ":" + text) return;
  node.dataset.content = kind + ":" + text;
  node.replaceChildren();
  if (kind === "sidebar") node.append(el("span", "sidebar-icon", { "aria-hidden": "true" }));
  else if (kind === "symbol") {
    const s = el("span", "bar-symbol", { "aria-hidden": "true" });
    s.textContent = text;
    node.append(s);
  } else node.textContent = text;
}

export function renderBarItems(container, items, ctx) {
  reconcile(container, items, (i) => i.id, (i) => createBarItem(i, ctx), (n, i) => updateBarItem(n, i, ctx));
}

// ---- views ----

export function createView(view, ctx) {
  switch (view.kind) {
    case "label": {
      return el("span", "view-label");
    }
    case "switch": {
      const input = el("input", "switch", { type: "checkbox", role: "switch" });
      input.addEventListener("click", (e) => e.stopPropagation());
      input.addEventListener("change", () => ctx.send({ type: "toggle", control: Number(input.dataset.id), on: input.checked }));
      return input;
    }
    case "slider": return createSlider(ctx);
    case "chart": return createChart(view, ctx);
    case "segmentedControl": return createSegmented(ctx);
    case "textField": {
      const input = el("input", "text-field", { type: "text", autocomplete: "off", spellcheck: "false" });
      input.addEventListener("click", (e) => e.stopPropagation());
      input.addEventListener("input", () => ctx.send({ type: "typeText", control: Number(input.dataset.id), text: input.value }));
      // The return key ends editing, as on a phone's keyboard (the name editor goes back on it).
      input.addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          ctx.send({ type: "endEditing", control: Number(input.dataset.id) });
        }
      });
      return input;
    }
    case "button": {
      const button = el("button", "view-button", { type: "button" });
      button.addEventListener("click", (e) => {
        e.stopPropagation();
        ctx.send({ type: "tapButton", control: Number(button.dataset.id) });
      });
      return button;
    }
    default:
      return el("span", view.role === "badge" ? "badge" : "view-plain");
  }
}

export function updateView(node, view, ctx) {
  const label = ctx.label || "";
  // A view a frame carried over unchanged is the very same object: nothing to do.
  if (node.shownView === view && node.shownLabel === label && node.shownValueText === ctx.valueText) return;
  node.shownView = view;
  node.shownLabel = label;
  node.shownValueText = ctx.valueText;
  setData(node, "id", view.id);
  setData(node, "kind", view.kind);
  if (view.identifier) setData(node, "identifier", view.identifier);
  setFlag(node, "hidden", Boolean(view.hidden));
  switch (view.kind) {
    case "label":
      setText(node, view.role === "badge" && view.text ? ` ${view.text}` : view.text);
      {
        // A badge's leading space is not drawn (it starts its box) but keeps its words apart
        // from the title's for assistive technology. A red badge warns ("Not Responding");
        // any other is a quiet tag ("Primary").
        const kept = node.className.split(/\s+/).filter((c) => c && c !== "badge" && c !== "badge-red" && !c.startsWith("role-"));
        if (view.role === "badge") kept.push("badge");
        if (view.role === "badge" && /red/i.test(view.color ?? "")) kept.push("badge-red");
        if (view.role) kept.push("role-" + view.role);
        setClassName(node, kept.join(" "));
      }
      setStyle(node, "color", view.role === "badge" ? "" : cssColor(view.color));
      break;
    case "switch":
      if (node.checked !== view.on) node.checked = view.on;
      setFlag(node, "disabled", view.enabled === false);
      setAttr(node, "aria-label", label);
      break;
    case "slider": updateSlider(node, view, label, ctx.valueText); break;
    case "chart": updateChart(node, view, ctx); break;
    case "segmentedControl": updateSegmented(node, view, ctx, label); break;
    case "textField":
      setFlag(node, "type", view.secure ? "password" : "text");
      setAttr(node, "placeholder", view.placeholder);
      setAttr(node, "aria-label", view.placeholder || label);
      setFlag(node, "disabled", view.enabled === false);
      // While the user types here, the field is theirs: the server's copy lags behind it.
      if (document.activeElement !== node && node.value !== view.text) node.value = view.text ?? "";
      break;
    case "button":
      setText(node, view.title);
      setFlag(node, "disabled", view.enabled === false);
      break;
    default:
      break;
  }
}

export function renderViews(container, views, ctx) {
  reconcile(container, views, (v) => v.id, (v) => createView(v, ctx), (n, v) => updateView(n, v, ctx));
}

// ---- slider: value while dragging (at most one message per display frame), then the release ----

// Moves that come closer together than half a display frame (60 Hz: 16.7 ms; keys held
// down, a mouse that reports at 1 kHz) wait for the next frame, which sends the latest.
const FRAME_MS = 8;

// The browser hands a page its pointer moves once per display frame, up to a frame after
// they arrive; where it also delivers each move as it arrives (pointerrawupdate, in secure
// contexts, loopback included), a mouse drag on a slider is followed from those instead.
const rawPointerMoves = typeof window !== "undefined" && "onpointerrawupdate" in window;
// The width of the browser's own slider thumb: the value under the pointer is the one that
// puts the thumb's centre there, as the browser's own drag does.
const THUMB_PX = 16;

function createSlider(ctx) {
  const input = el("input", "slider", { type: "range", step: "any" });
  let queued = 0;  // the animation frame that will send the value, while one is asked for
  let sentAt = -Infinity;
  const sendValue = () => {
    if (queued) cancelAnimationFrame(queued);  // sent now: not again after the release
    queued = 0;
    sentAt = performance.now();
    ctx.send({ type: "slide", control: Number(input.dataset.id), value: Number(input.value) });
  };
  input.addEventListener("click", (e) => e.stopPropagation());
  input.addEventListener("pointerdown", () => { input.dataset.dragging = "1"; });
  input.addEventListener("input", () => {
    input.dataset.touched = "1";
    // The first move in a frame goes at once; those that follow it wait for the next frame,
    // which sends the latest.
    if (queued) return;
    if (performance.now() - sentAt >= FRAME_MS) sendValue();
    else queued = requestAnimationFrame(sendValue);
  });
  input.addEventListener("change", () => {
    // The end of a drag or of a key press: the final value, then the release.
    if (queued) sendValue();
    else ctx.send({ type: "slide", control: Number(input.dataset.id), value: Number(input.value) });
    ctx.send({ type: "release", control: Number(input.dataset.id) });
    delete input.dataset.dragging;
    delete input.dataset.touched;
  });
  const end = () => { delete input.dataset.dragging; };
  input.addEventListener("pointerup", end);
  input.addEventListener("pointercancel", end);
  if (rawPointerMoves) followMouseDrag(input);
  return input;
}

// A mouse drag on `input` taken from the browser: the thumb goes where each move puts it as
// the move arrives, announced with the same input and change events the browser's own drag
// sends. The frame-aligned moves then find the thumb already there and change nothing, so no
// value is sent twice. Touch, pens and keys keep the browser's own handling.
function followMouseDrag(input) {
  let pointer = null;  // the mouse dragging the thumb, while one does
  const moveTo = (clientX) => {
    const box = input.getBoundingClientRect();
    const span = box.width - THUMB_PX;
    let share = span > 0 ? (clientX - box.left - THUMB_PX / 2) / span : 0;
    if (getComputedStyle(input).direction === "rtl") share = 1 - share;
    share = Math.min(1, Math.max(0, share));
    const min = Number(input.min) || 0;
    const max = Number(input.max);
    const before = input.value;
    input.value = String(min + share * ((Number.isFinite(max) ? max : 1) - min));
    if (input.value !== before) input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  input.addEventListener("pointerdown", (e) => {
    if (e.pointerType !== "mouse" || e.button !== 0 || input.disabled) return;
    // The browser's own drag would follow the moves a frame late and send them again.
    e.preventDefault();
    input.focus({ preventScroll: true });
    input.setPointerCapture(e.pointerId);
    pointer = e.pointerId;
    moveTo(e.clientX);
  });
  const follow = (e) => {
    if (e.pointerId === pointer) moveTo(e.clientX);
  };
  input.addEventListener("pointerrawupdate", follow);
  input.addEventListener("pointermove", follow);  // the same position: a no-op unless a raw move was missed
  const finish = (e) => {
    if (e.pointerId !== pointer) return;
    pointer = null;
    if (input.dataset.touched) input.dispatchEvent(new Event("change", { bubbles: true }));
    else delete input.dataset.dragging;
  };
  input.addEventListener("pointerup", finish);
  input.addEventListener("pointercancel", finish);
  input.addEventListener("lostpointercapture", finish);
}

function updateSlider(node, view, label, valueText) {
  const min = String(view.min ?? 0);
  const max = String(view.max ?? 1);
  if (node.min !== min) node.min = min;
  if (node.max !== max) node.max = max;
  setFlag(node, "disabled", view.enabled === false);
  setAttr(node, "aria-label", label);
  setAttr(node, "aria-valuetext", valueText || null);
  if (!node.dataset.dragging && !node.dataset.touched && Number(node.value) !== view.value) node.value = String(view.value);
}

// ---- segmented control: a tab list ----

function createSegmented(ctx) {
  const list = el("div", "segmented", { role: "tablist" });
  list.addEventListener("click", (e) => {
    e.stopPropagation();
    const segment = e.target.closest(".segment");
    if (!segment || list.getAttribute("aria-disabled") === "true") return;
    ctx.send({ type: "pickSegment", control: Number(list.dataset.id), index: Number(segment.dataset.index) });
  });
  list.addEventListener("keydown", (e) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    const segments = Array.from(list.querySelectorAll(".segment"));
    const at = segments.indexOf(document.activeElement);
    if (at < 0) return;
    const next = (at + (e.key === "ArrowRight" ? 1 : segments.length - 1)) % segments.length;
    e.preventDefault();
    segments[next].focus();
    if (list.getAttribute("aria-disabled") !== "true")
      ctx.send({ type: "pickSegment", control: Number(list.dataset.id), index: next });
  });
  return list;
}

function updateSegmented(node, view, ctx, label) {
  setAttr(node, "aria-label", label);
  setAttr(node, "aria-disabled", view.enabled === false ? "true" : null);
  const tint = cssColor(view.tint);
  toggleClass(node, "tinted", Boolean(tint));
  const segments = (view.segments || []).map((title, index) => ({ title, index }));
  const selected = view.selected;
  reconcile(
    node,
    segments,
    (s) => s.index,
    () => el("button", "segment", { type: "button", role: "tab" }),
    (button, s) => {
      button.dataset.index = s.index;
      setText(button, s.title);
      // Each segment is named with what it sets: "Target Heating Cooling State: 2".
      setAttr(button, "aria-label", label ? `${label}: ${s.title}` : null);
      const on = s.index === selected;
      setAttr(button, "aria-selected", on ? "true" : "false");
      // Roving focus: the selected segment (or the first) is the one Tab reaches.
      button.tabIndex = on || (selected < 0 && s.index === 0) ? 0 : -1;
      button.disabled = view.enabled === false;
      setStyle(button, "background-color", on && tint ? tint : "");
    },
  );
}
