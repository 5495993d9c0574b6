// Draws a frame: the layout (split or one pane), each pane's top screen with its
// navigation bar, table and toolbar, and the presented alert or sheet.

import { el, setText, setAttr, setData, setFlag, toggleClass, reconcile } from "./dom.js";
import { renderBarItems, renderViews } from "./controls.js";
import { TableRenderer } from "./table.js";
import { renderSearch } from "./search.js";

class ScreenView {
  constructor(screen, ctx) {
    this.id = screen.id;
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
    this.nav.append(this.navLeft, this.title, this.navRight);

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
      renderBarItems(this.navRight, [...(nav.right || [])].reverse(), this.ctx);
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
    const title = nav?.title ? `${nav.title} – Domivo` : "Domivo";
    if (document.title !== title) document.title = title;
  }
}

// A pane (or the sheet): the screen it shows now, with a slide when the stack moves.
class PaneView {
  constructor(role, ctx) {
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
      const view = new ScreenView(screen, this.ctx);
      view.update(screen, pane.stack);
      if (old) view.node.classList.add(popping ? "enter-pop" : "enter-push");
      this.node.replaceChildren(view.node);
      this.screen = view;
      const saved = this.scrollPositions.get(screen.id);
      if (popping && saved) view.scroller.scrollTop = saved;
      // Focus follows the user into the new screen (keyboard users land on its title).
      if (old && this.node.contains(document.activeElement) === false && document.activeElement === document.body) {
        view.title.tabIndex = -1;
        view.title.focus({ preventScroll: true });
      }
      view.table?.followViewport();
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
    setText(p.message, alert.message);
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
