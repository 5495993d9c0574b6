// The WebSocket to the display server, reconnecting with a growing, jittered delay.
//
// Every new connection starts from the server's current frame, so after a drop (the phone
// slept, the server restarted) the page shows the current state again without a reload.

const FIRST_DELAY = 500;
const LONGEST_DELAY = 8000;
// A page hidden this long may hold a socket the server has already given up on (it closes
// a socket that answers no ping for 45 s): a fresh one is opened when the page shows again.
const STALE_AFTER = 40000;

export class Connection {
  // `query(width)` gives the socket address's query for a window of that width (by default
  // the width alone).
  constructor({ onMessage, onOpen, onStatus, query }) {
    this.onMessage = onMessage;
    this.onOpen = onOpen;
    this.onStatus = onStatus;
    this.query = query ?? ((width) => (width > 0 ? `width=${width}` : ""));
    this.width = 0;  // the width the current socket's address gave
    this.delay = FIRST_DELAY;
    this.socket = null;
    this.timer = null;
    this.hiddenSince = null;
  }

  url() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    // The width lets the server lay out the first frame for this window before sending it.
    this.width = Math.round(globalThis.innerWidth ?? 0);
    const query = this.query(this.width);
    return `${scheme}//${location.host}/ws${query ? `?${query}` : ""}`;
  }

  // Opens a new socket, or takes over `early`, one the page opened before this module ran
  // (boot.js: { socket, width, heard, opened, closed }): what it heard is handled first, in
  // order, and its opening or closing as if it came now.
  open(early = null) {
    clearTimeout(this.timer);
    this.timer = null;
    const socket = early?.socket ?? new WebSocket(this.url());
    if (early?.socket) this.width = early.width;
    this.socket = socket;
    const opened = () => {
      if (this.socket !== socket) return;
      this.delay = FIRST_DELAY;
      this.onStatus(null);
      this.onOpen();
    };
    const heard = (event) => {
      if (this.socket !== socket || typeof event.data !== "string") return;
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      this.onMessage(message);
    };
    const closed = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.onStatus("reconnecting…");
      const wait = this.delay * (0.75 + Math.random() * 0.5);
      this.delay = Math.min(LONGEST_DELAY, this.delay * 2);
      this.timer = setTimeout(() => this.open(), wait);
    };
    socket.addEventListener("open", opened);
    socket.addEventListener("message", heard);
    socket.addEventListener("close", closed);
    if (!early?.socket) return;
    if (early.opened) opened();
    for (const event of early.heard) heard(event);
    if (early.closed) closed();
  }

  // Whether a connection attempt is waiting for its delay.
  waiting() {
    return this.timer !== null;
  }

  // The network came back or the page is shown again: a waiting attempt is made now, with
  // the delays starting over, rather than after a back-off grown while nothing could work.
  retryNow() {
    if (!this.waiting()) return;
    this.delay = FIRST_DELAY;
    this.open();
  }

  // The page was hidden (`hidden` true) or shown again at time `now` (milliseconds). Shown
  // after a long time hidden, the socket is replaced by a fresh one.
  visibilityChanged(hidden, now) {
    if (hidden) {
      this.hiddenSince = now;
      return;
    }
    const since = this.hiddenSince;
    this.hiddenSince = null;
    if (this.waiting()) return this.retryNow();
    if (since !== null && now - since >= STALE_AFTER && this.socket) {
      const old = this.socket;
      this.socket = null;
      old.close();
      this.open();
    }
  }

  send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }
}
