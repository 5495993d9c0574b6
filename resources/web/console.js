// The console pane: the application's standard-output lines and log messages, live, and an
// input line whose commands (help, sim ...) go to the server; their answers come back as
// log lines. Up and Down walk through the commands typed before.

import { el } from "./dom.js";

const MAX_LINES = 2000;
const MAX_HISTORY = 50;
const MAX_COMMAND_BYTES = 1024;
// A line's time as toLocaleTimeString([], { hour12: false }) gives it, with one formatter
// for every line rather than one made for each. The formatter is made on first use, and the
// times are written a moment after the lines: making the first one loads the locale's data,
// which takes tens of milliseconds in a new tab, and the lines come with the first frame.
let timeOfDay = null;
const formatTime = (time) => {
  timeOfDay ??= new Intl.DateTimeFormat([], { hour: "numeric", minute: "numeric", second: "numeric", hour12: false });
  return timeOfDay.format(new Date(time));
};
const laterTask = globalThis.requestIdleCallback
  ? (fn) => requestIdleCallback(fn, { timeout: 250 })
  : (fn) => setTimeout(fn, 50);

export class ConsolePane {
  // `send(text)` hands a command to the server.
  constructor(section, toggle, send) {
    this.section = section;
    this.toggle = toggle;
    this.list = section.querySelector(".console-lines");
    this.input = section.querySelector(".console-command");
    this.lastSequence = 0;
    this.untimed = [];  // [span, time] of lines whose time is not written yet
    this.history = [];
    this.historyAt = 0;
    section.querySelector(".console-input").addEventListener("submit", (e) => {
      e.preventDefault();
      // The server takes one line of printable text: tabs become spaces, nothing else is changed.
      const text = this.input.value.replace(/\t/g, " ");
      if (!text.trim() || /[\u0000-\u001f\u007f]/.test(text) || new TextEncoder().encode(text).length > MAX_COMMAND_BYTES) return;
      send(text);
      if (this.history[this.history.length - 1] !== text) this.history.push(text);
      if (this.history.length > MAX_HISTORY) this.history.shift();
      this.historyAt = this.history.length;
      this.input.value = "";
      this.list.scrollTop = this.list.scrollHeight;
    });
    this.input.addEventListener("keydown", (e) => {
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      e.preventDefault();
      this.historyAt = Math.max(0, Math.min(this.history.length, this.historyAt + (e.key === "ArrowUp" ? -1 : 1)));
      this.input.value = this.history[this.historyAt] ?? "";
    });
    toggle.addEventListener("click", () => this.setOpen(section.hidden));
    section.querySelector(".console-close").addEventListener("click", () => this.setOpen(false));
    section.querySelector(".console-clear").addEventListener("click", () => this.list.replaceChildren());
    section.addEventListener("keydown", (e) => {
      if (e.key === "Escape") this.setOpen(false);
    });
    // Asked for by the screens (a banner whose messages are here).
    document.addEventListener("console-request", () => this.setOpen(true));
  }

  setOpen(open) {
    if (open) this.writeTimes();
    this.section.hidden = !open;
    this.toggle.setAttribute("aria-expanded", open ? "true" : "false");
    if (open) this.list.scrollTop = this.list.scrollHeight;
  }

  // A new connection: if the server started afresh its line numbers start again too.
  connected() {
    this.fresh = true;
  }

  append(messages) {
    if (this.fresh && messages.length && messages[messages.length - 1].seq < this.lastSequence) this.lastSequence = 0;
    this.fresh = false;
    // A hidden pane is not measured (that would lay the page out before its first frame is
    // drawn): it scrolls to its end when it opens.
    const atBottom = !this.section.hidden && this.list.scrollTop + this.list.clientHeight >= this.list.scrollHeight - 4;
    const fragment = document.createDocumentFragment();
    for (const m of messages) {
      // After a reconnect the server sends recent lines again: keep each line once.
      if (m.seq <= this.lastSequence) continue;
      this.lastSequence = m.seq;
      const item = el("li", m.channel === "stdout" ? "stdout" : "log");
      const time = el("span", "time");
      this.untimed.push([time, m.time]);
      const source = el("span", "source");
      source.textContent = m.channel === "stdout" ? "stdout" : [m.subsystem, m.category].filter(Boolean).join(" · ");
      const text = el("span", "text");
      text.textContent = m.text;
      item.append(time, source, text);
      fragment.append(item);
    }
    this.list.append(fragment);
    while (this.list.childElementCount > MAX_LINES) this.list.firstElementChild.remove();
    if (atBottom) this.list.scrollTop = this.list.scrollHeight;
    if (this.untimed.length && !this.timesDue) {
      this.timesDue = true;
      laterTask(() => this.writeTimes());
    }
  }

  writeTimes() {
    this.timesDue = false;
    const untimed = this.untimed;
    this.untimed = [];
    for (const [span, time] of untimed) if (span.isConnected) span.textContent = formatTime(time);
  }
}
