// What is wrong with the page's layout as it stands, read from the boxes the browser laid
// out (run in the page with page.evaluate(layoutFaults)):
//  - two visible texts or controls overlap (texts by the boxes of their glyphs, cut to what
//    their clipping ancestors let show; a control's own text is part of the control);
//  - a segment of a segmented control is not wholly inside the control, or the control is
//    cut off by its row;
//  - a label, value, badge or control leaves its row;
//  - a value is cut short while its row's label is shown whole, a badge is cut short, or a
//    label is squeezed to almost nothing.
// Banners and the connection notice are transient and float over the screen by design:
// they are left out.
export function layoutFaults() {
  const faults = [];
  const slack = 0.5;
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const intersect = (a, b) => ({
    left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (r) => r.right - r.left <= slack || r.bottom - r.top <= slack;
  const inside = (inner, outer) => inner.left >= outer.left - slack && inner.right <= outer.right + slack &&
    inner.top >= outer.top - slack && inner.bottom <= outer.bottom + slack;
  const describe = (el) => {
    const text = (el.getAttribute("aria-label") || el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
    const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
    return `${el.tagName.toLowerCase()}${cls} "${text}"`;
  };
  // What the element's clipping ancestors let show of `rect`.
  const clipped = (el, rect, self = false) => {
    let r = rect;
    for (let a = self ? el : el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") r = intersect(r, a.getBoundingClientRect());
    }
    return intersect(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  };
  const shown = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
    !el.closest("[hidden], .banner, .status");

  const modalOpen = !document.getElementById("modal-layer").hidden;
  const roots = modalOpen ? [document.getElementById("modal-layer")] : [document.getElementById("app")];
  const toggle = document.getElementById("console-toggle");
  const consoleOpen = !document.getElementById("console").hidden;

  // Controls: each counts as one box with its own text inside it.
  const controlSelector = "button, input, select, textarea, [role='tab'], [role='switch'], .segmented, .badge, .chevron, .checkmark";
  const atoms = [];
  const addAtom = (el, rect, self = false) => {
    const visible = clipped(el, rect, self);
    if (!empty(visible)) atoms.push({ el, rect: visible });
  };
  const controls = new Set();
  for (const root of [...roots, toggle]) {
    if (!root) continue;
    const candidates = root.matches?.(controlSelector) ? [root] : [];
    candidates.push(...root.querySelectorAll(controlSelector));
    for (const el of candidates) {
      if (!shown(el) || el.closest(".row-delete:not(.shown)")) continue;
      // A segmented control's segments are checked against the control below, not as atoms.
      if (el.matches("[role='tab']") && el.closest(".segmented")) continue;
      controls.add(el);
      addAtom(el, box(el.getBoundingClientRect()));
    }
  }
  // Texts outside controls: the glyph boxes of each element's own text nodes.
  for (const root of roots) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const byElement = new Map();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.data.trim()) continue;
      const el = node.parentElement;
      if (!shown(el) || el.closest(controlSelector)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      const prior = byElement.get(el);
      byElement.set(el, prior ? { left: Math.min(prior.left, r.left), top: Math.min(prior.top, r.top), right: Math.max(prior.right, r.right), bottom: Math.max(prior.bottom, r.bottom) } : box(r));
    }
    for (const [el, rect] of byElement) addAtom(el, rect, true);
  }

  for (let i = 0; i < atoms.length; i++) {
    for (let j = i + 1; j < atoms.length; j++) {
      const a = atoms[i];
      const b = atoms[j];
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      // The console pane, when open, sits over the screen on purpose.
      if (consoleOpen) continue;
      const overlap = intersect(a.rect, b.rect);
      if (!empty(overlap) && overlap.right - overlap.left > 1 && overlap.bottom - overlap.top > 1)
        faults.push(`${describe(a.el)} overlaps ${describe(b.el)}`);
    }
  }

  for (const root of roots) {
    for (const control of root.querySelectorAll(".segmented")) {
      if (!shown(control)) continue;
      const outer = box(control.getBoundingClientRect());
      const visible = clipped(control, outer);
      for (const segment of control.querySelectorAll("[role='tab']")) {
        const r = box(segment.getBoundingClientRect());
        if (!inside(r, outer) || !inside(r, visible)) faults.push(`segment ${describe(segment)} is not wholly inside ${describe(control)}`);
      }
    }
    for (const row of root.querySelectorAll(".row")) {
      if (!shown(row)) continue;
      const outer = box(row.getBoundingClientRect());
      for (const part of row.querySelectorAll(".row-text, .row-detail, .view-label, .badge, .segmented, .switch, .slider, .text-field, .view-button, .chevron")) {
        if (!shown(part)) continue;
        if (!inside(box(part.getBoundingClientRect()), outer)) faults.push(`${describe(part)} leaves its row ${describe(row)}`);
      }
      const cut = (el) => el && shown(el) && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);
      const label = [...row.querySelectorAll(".row-text, .view-label.role-title")].find(shown);
      for (const value of row.querySelectorAll(".row-detail, .view-label.role-value")) {
        if (cut(value) && label && !cut(label)) faults.push(`the value ${describe(value)} is cut short while its label ${describe(label)} is whole`);
      }
      for (const badge of row.querySelectorAll(".badge")) {
        if (cut(badge)) faults.push(`the badge ${describe(badge)} is cut short`);
      }
      // A label squeezed to (almost) nothing says nothing.
      if (label && label.textContent.trim() && label.clientWidth < Math.min(label.scrollWidth, 40))
        faults.push(`the label ${describe(label)} is squeezed to ${label.clientWidth} px`);
    }
  }
  return faults;
}
