// Draws a frame: the layout (split or one pane), each pane's top screen with its
// navigation bar, table and toolbar, and the presented alert or sheet.

import { el, setText, setAttr, setData, setFlag, toggleClass, reconcile } from "./dom.js";
import { renderBarItems, renderViews } from "./controls.js";
import { TableRenderer } from "./table.js";
import { renderSearch } from "./search.js";

class ScreenView {
  constructor(screen, ctx, role) {
    this.id = screen.id;
    this.role = role;
    this.ctx = ctx;
    this.node = el("section", "screen");
    this.node.dataset.screen = screen.id;
    if (screen.class) this.node.dataset.class = screen.class;

    this.nav = el("header", "navbar");
    this.navLeft = el("div", "nav-left");
    this.back = el("button", "bar-button back", { type: "button" });
    const chevron = el("span", "chevron-left", { "aria-hidden": "true" });
    this.backTitle = el("span", "back-title");
    this.back.append(chevron, this.backTitle);
    this.back.addEventListener("click", () => {
      if (this.stack) ctx.send({ type: "back", stack: Number(this.stack) });
    });
    this.leftItems = el("div", "nav-items");
    this.navLeft.append(this.back, this.leftItems);
    this.title = el("h1", "nav-title");
    this.titleId = `title-${screen.id}`;
    this.title.id = this.titleId;
    this.navRight = el("div", "nav-right");
    this.rightItems = el("div", "nav-items");
    this.more = el("button", "bar-button nav-more", { type: "button", "aria-label": "More", "aria-haspopup": "menu", "aria-expanded": "false" });
    this.more.textContent = "\u22EF";
    this.more.addEventListener("click", (e) => {
      e.stopPropagation();
      openItemMenu(this.more, Array.from(this.rightItems.querySelectorAll(".bar-button")));
    });
    this.navRight.append(this.rightItems, this.more);
    this.nav.append(this.navLeft, this.title, this.navRight);
    // A narrower bar may no longer hold its items beside the title: fit them again.
    this.resizeObserver = new ResizeObserver(() => this.fitNavigation());
    this.resizeObserver.observe(this.nav);

    this.scroller = el("div", "scroller", { role: "region", "aria-labelledby": this.titleId });
    this.toolbar = el("footer", "toolbar", { role: "toolbar" });
    this.node.append(this.nav, this.scroller, this.toolbar);
    this.table = null;
  }

  update(screen, stack) {
    this.stack = stack;
    const nav = screen.nav;
    setFlag(this.nav, "hidden", !nav);
    if (nav) {
      setText(this.title, nav.title ?? "");
      setFlag(this.back, "hidden", !nav.back);
      if (nav.back) {
        setText(this.backTitle, nav.back.title);
        setAttr(this.back, "aria-label", `Back to ${nav.back.title}`);
      }
      renderBarItems(this.leftItems, nav.left || [], this.ctx);
      // Right items come from the right edge inward.
      renderBarItems(this.rightItems, [...(nav.right || [])].reverse(), this.ctx);
      // Measured again only when the bar's contents changed (or its width: the observer).
      if (this.fittedNav !== nav) {
        this.fittedNav = nav;
        this.scheduleFit();
      }
    }
    renderSearch(this, this.nav, this.scroller, nav?.search, this.ctx);
    setFlag(this.toolbar, "hidden", !screen.toolbar);
    if (screen.toolbar) {
      const items = screen.toolbar;
      // A toolbar without flexible space spreads its items out, as a native one does.
      const spread = items.some((i) => i.system === "flexibleSpace") ? items : items.flatMap((item, i) =>
        i === 0 ? [item] : [{ id: `space-${item.id}`, system: "flexibleSpace" }, item]);
      renderBarItems(this.toolbar, spread, this.ctx);
    }
    if (screen.table) {
      if (!this.table) this.table = new TableRenderer(this.scroller, this.ctx);
      toggleClass(this.node, "plain-table", screen.table.style === "plain");
      this.table.render(screen.table);
    }
    this.showEmptyHint(screen);
    const title = nav?.title ? `${nav.title} – Domivo` : "Domivo";
    if (document.title !== title) document.title = title;
  }

  // Fits the bar in the next animation frame, before it is drawn, once the whole frame's
  // elements are in place: measuring in the middle of drawing a frame would force a layout of
  // the whole page (on a new page, its first and dearest) that the rest of the frame undoes.
  scheduleFit() {
    if (this.fitQueued) return;
    this.fitQueued = true;
    requestAnimationFrame(() => {
      this.fitQueued = false;
      this.fitNavigation();
    });
  }

  // The title keeps at least its own width, or 96 px of it; when the right items leave it
  // less, they go into one menu behind the "More" button.
  fitNavigation() {
    if (this.nav.hidden || !this.node.isConnected) return;
    const items = this.rightItems.querySelectorAll(".bar-button, .bar-custom");
    this.nav.classList.remove("overflowing");
    if (items.length < 1) return;
    const wanted = Math.min(this.title.scrollWidth, 96);
    if (this.title.clientWidth + 1 < wanted) this.nav.classList.add("overflowing");
  }

  // The detail pane of a split screen with nothing to show says what to do.
  showEmptyHint(screen) {
    const empty = this.role === "secondary" && screen.table && screen.table.rows === 0 && !screen.nav?.back;
    if (empty && !this.emptyHint) {
      this.emptyHint = el("p", "empty-pane");
      this.emptyHint.textContent = "Choose an accessory";
      this.node.append(this.emptyHint);
    } else if (!empty && this.emptyHint) {
      this.emptyHint.remove();
      this.emptyHint = null;
    }
  }
}

// An alert's message as text, with each run of digits joined by hyphens (a set-up code,
// "141-42-135") kept on one line.
function setMessage(node, text) {
  const value = text ?? "";
  if (node.dataset.text === value) return;
  node.dataset.text = value;
  node.replaceChildren();
  let at = 0;
  for (const match of value.matchAll(/\d+(?:-\d+)+/g)) {
    node.append(value.slice(at, match.index));
    const code = el("span", "nowrap");
    code.textContent = match[0];
    node.append(code);
    at = match.index + match[0].length;
  }
  node.append(value.slice(at));
}

// The items that did not fit in a navigation bar, as a menu under its "More" button.
// Choosing one taps the item itself; Escape, a tap elsewhere or a choice close the menu.
function openItemMenu(anchor, buttons) {
  document.querySelector(".nav-menu")?.remove();
  const menu = el("div", "nav-menu", { role: "menu", "aria-label": "More" });
  const close = () => {
    menu.remove();
    anchor.setAttribute("aria-expanded", "false");
    document.removeEventListener("pointerdown", outside, true);
  };
  const outside = (e) => { if (!menu.contains(e.target) && e.target !== anchor) close(); };
  for (const button of buttons) {
    const entry = el("button", "", { type: "button", role: "menuitem" });
    entry.textContent = button.getAttribute("aria-label") || button.textContent;
    entry.disabled = button.disabled;
    entry.addEventListener("click", () => {
      close();
      button.click();
      anchor.focus();
    });
    menu.append(entry);
  }
  menu.addEventListener("keydown", (e) => {
    const entries = Array.from(menu.querySelectorAll("button:not(:disabled)"));
    const at = entries.indexOf(document.activeElement);
    if (e.key === "Escape") {
      close();
      anchor.focus();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      entries[(at + (e.key === "ArrowDown" ? 1 : entries.length - 1)) % entries.length]?.focus();
    }
  });
  const box = anchor.getBoundingClientRect();
  menu.style.top = `${box.bottom + 4}px`;
  menu.style.right = `${Math.max(8, innerWidth - box.right)}px`;
  document.body.append(menu);
  anchor.setAttribute("aria-expanded", "true");
  document.addEventListener("pointerdown", outside, true);
  menu.querySelector("button:not(:disabled)")?.focus();
}

// A pane (or the sheet): the screen it shows now, with a slide when the stack moves.
class PaneView {
  constructor(role, ctx) {
    this.role = role;
    this.ctx = ctx;
    this.node = el("div", "pane");
    this.node.dataset.role = role;
    this.screen = null;
    this.history = [];          // screen ids seen in this pane, to tell a push from a pop
    this.scrollPositions = new Map();
  }

  update(pane) {
    const screen = pane.screen;
    if (!screen) {
      this.node.replaceChildren();
      this.screen = null;
      return;
    }
    if (!this.screen || this.screen.id !== screen.id) {
      const old = this.screen;
      if (old) this.scrollPositions.set(old.id, old.scroller.scrollTop);
      const at = this.history.indexOf(screen.id);
      const popping = at >= 0;
      if (popping) this.history.length = at + 1;
      else this.history.push(screen.id);
      const view = new ScreenView(screen, this.ctx, this.role);
      view.update(screen, pane.stack);
      if (old) view.node.classList.add(popping ? "enter-pop" : "enter-push");
      this.node.replaceChildren(view.node);
      this.screen = view;
      const saved = this.scrollPositions.get(screen.id);
      if (popping && saved) view.scroller.scrollTop = saved;
      // Focus follows the user into the new screen: into its field on a screen made for
      // typing (the name editor), else onto its title (where keyboard users land).
      const field = view.node.querySelector("input.text-field:not(:disabled)");
      if (old && this.node.contains(document.activeElement) === false && document.activeElement === document.body) {
        if (field) {
          field.focus({ preventScroll: true });
        } else {
          view.title.tabIndex = -1;
          view.title.focus({ preventScroll: true });
        }
      }
      view.table?.followViewport();
      view.table?.fitValues();
    } else {
      this.screen.update(screen, pane.stack);
    }
  }
}

export class Renderer {
  constructor(root, modalLayer, ctx) {
    this.root = root;
    this.modal = modalLayer;
    this.ctx = ctx;
    this.panes = new Map();
    this.alertId = null;
    this.sheet = null;
    // The window's banner: a live region made at start, so that its texts are announced.
    this.banner = el("div", "banner", { role: "status", "aria-live": "polite", "aria-atomic": "true" });
    this.banner.hidden = true;
    this.bannerId = null;
    document.body.append(this.banner);
  }

  render(frame) {
    setAttr(this.root, "aria-busy", "false");
    const layout = frame.layout || "single";
    for (const name of ["split", "collapsed", "single"]) toggleClass(this.root, `layout-${name}`, layout === name);
    toggleClass(this.root, "primary-hidden", layout === "split" && frame.split && !frame.split.primaryVisible);
    setData(this.root, "layout", layout);

    const panes = frame.panes || [];
    reconcile(
      this.root,
      panes,
      (p) => p.role,
      (p) => {
        const view = new PaneView(p.role, this.ctx);
        this.panes.set(p.role, view);
        view.node.paneView = view;
        return view.node;
      },
      (node, p) => node.paneView.update(p),
    );
    for (const role of Array.from(this.panes.keys())) if (!panes.some((p) => p.role === role)) this.panes.delete(role);

    this.renderModal(frame);
    this.renderBanner(frame.banner);
    this.placeConsoleToggle();
  }

  // Shown while the frames carry it (the server ends it after a few seconds). A banner that
  // says its messages are in the console opens the console pane once.
  renderBanner(banner) {
    if (!banner) {
      this.banner.hidden = true;
      this.bannerId = null;
      return;
    }
    const fresh = banner.id !== this.bannerId;
    this.bannerId = banner.id;
    toggleClass(this.banner, "error", banner.style === "error");
    setAttr(this.banner, "aria-live", banner.style === "error" ? "assertive" : "polite");
    setText(this.banner, banner.text);
    this.banner.hidden = false;
    if (fresh && banner.console) document.dispatchEvent(new CustomEvent("console-request"));
  }

  // The console button stands at the right end of the frontmost navigation bar, among its
  // items, so that it covers nothing; without a bar it floats at the bottom right.
  placeConsoleToggle() {
    // Held from the start: while it sits in a screen that has just left, it is not in the document.
    this.consoleToggle ??= document.getElementById("console-toggle");
    const toggle = this.consoleToggle;
    if (!toggle) return;
    const pane = this.panes.get("secondary") ?? this.panes.get("single") ?? this.panes.get("primary");
    const nav = pane?.screen?.nav;
    const slot = nav && !nav.hidden ? pane.screen.navRight : document.body;
    if (toggle.parentElement !== slot) {
      const focused = document.activeElement === toggle;
      slot.append(toggle);
      if (focused) toggle.focus();
      pane?.screen?.scheduleFit();
    }
  }

  renderModal(frame) {
    const alert = frame.alert;
    const sheet = frame.sheet;
    if (!alert && !sheet) {
      if (!this.modal.hidden) {
        this.modal.hidden = true;
        this.modal.replaceChildren();
        this.alertId = null;
        this.sheet = null;
        this.restoreFocus?.focus?.();
      }
      setFlag(this.root, "inert", false);
      return;
    }
    if (this.modal.hidden) this.restoreFocus = document.activeElement;
    this.modal.hidden = false;
    this.root.inert = true;
    if (alert) this.renderAlert(alert);
    else this.renderSheet(sheet);
  }

  renderAlert(alert) {
    const sheetStyle = alert.style === "actionSheet";
    toggleClass(this.modal, "bottom", sheetStyle);
    let box = this.modal.firstElementChild;
    const fresh = this.alertId !== alert.id || !box;
    if (fresh) {
      this.sheet = null;
      box = el("div", sheetStyle ? "action-sheet" : "alert", { role: "alertdialog", "aria-modal": "true" });
      const group = el("div", "sheet-group");
      const body = el("div", "alert-body");
      const title = el("h2", "alert-title", { id: `alert-title-${alert.id}` });
      const message = el("p", "alert-message", { id: `alert-message-${alert.id}` });
      const fields = el("div", "alert-fields");
      body.append(title, message, fields);
      const actions = el("div", "alert-actions");
      group.append(body, actions);
      const cancelGroup = el("div", "sheet-group alert-actions");
      box.append(group, cancelGroup);
      box.parts = { title, message, fields, actions, cancelGroup };
      setAttr(box, "aria-labelledby", title.id);
      setAttr(box, "aria-describedby", message.id);
      box.addEventListener("keydown", (e) => {
        if (e.key === "Escape") {
          const cancel = box.querySelector(".alert-action.cancel:not(:disabled)");
          if (cancel) cancel.click();
        } else if (e.key === "Enter" && e.target.classList.contains("alert-field")) {
          const preferred = box.querySelector(".alert-action.preferred:not(:disabled)") ||
            box.querySelector(".alert-action:not(.cancel):not(:disabled)");
          if (preferred) preferred.click();
        }
      });
      this.modal.replaceChildren(box);
      this.alertId = alert.id;
    }
    const p = box.parts;
    setText(p.title, alert.title);
    p.title.hidden = !alert.title;
    setMessage(p.message, alert.message);
    p.message.hidden = !alert.message;
    reconcile(
      p.fields,
      alert.fields || [],
      (f) => f.id,
      () => {
        const input = el("input", "alert-field", { type: "text", autocomplete: "off" });
        input.addEventListener("input", () => this.ctx.send({ type: "typeText", control: Number(input.dataset.id), text: input.value }));
        return input;
      },
      (input, f) => {
        input.dataset.id = f.id;
        input.type = f.secure ? "password" : "text";
        setAttr(input, "placeholder", f.placeholder);
        setAttr(input, "aria-label", f.placeholder || alert.title || "Text");
        input.disabled = f.enabled === false;
        if (document.activeElement !== input && input.value !== f.text) input.value = f.text ?? "";
      },
    );
    const all = alert.actions || [];
    // In an action sheet the cancel action stands apart, below the others.
    const main = sheetStyle ? all.filter((a) => a.style !== "cancel") : all;
    const apart = sheetStyle ? all.filter((a) => a.style === "cancel") : [];
    toggleClass(p.actions, "stacked", !sheetStyle && main.length > 2);
    const renderActions = (container, actions) => reconcile(
      container,
      actions,
      (a) => a.id,
      () => {
        const button = el("button", "alert-action", { type: "button" });
        button.addEventListener("click", () => this.ctx.send({ type: "alertAction", action: Number(button.dataset.id) }));
        return button;
      },
      (button, a) => {
        button.dataset.id = a.id;
        setText(button, a.title);
        button.disabled = !a.enabled;
        toggleClass(button, "cancel", a.style === "cancel");
        toggleClass(button, "destructive", a.style === "destructive");
        toggleClass(button, "preferred", Boolean(a.preferred));
      },
    );
    renderActions(p.actions, main);
    renderActions(p.cancelGroup, apart);
    p.cancelGroup.hidden = apart.length === 0;
    if (fresh) {
      const target = p.fields.querySelector("input:not(:disabled)") || box.querySelector(".alert-action.preferred") ||
        box.querySelector(".alert-action:not(:disabled)");
      target?.focus();
    }
  }

  renderSheet(sheet) {
    toggleClass(this.modal, "bottom", true);
    this.alertId = null;
    if (!this.sheet) {
      this.sheet = new PaneView("sheet", this.ctx);
      const box = el("div", "sheet", { role: "dialog", "aria-modal": "true" });
      box.append(this.sheet.node);
      this.modal.replaceChildren(box);
    }
    this.sheet.update(sheet);
  }
}

export { renderViews };
