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
  constructor({ onMessage, onOpen, onStatus }) {
    this.onMessage = onMessage;
    this.onOpen = onOpen;
    this.onStatus = onStatus;
    this.delay = FIRST_DELAY;
    this.socket = null;
    this.timer = null;
    this.hiddenSince = null;
  }

  url() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    // The width lets the server lay out the first frame for this window before sending it.
    const width = Math.round(globalThis.innerWidth ?? 0);
    return `${scheme}//${location.host}/ws${width > 0 ? `?width=${width}` : ""}`;
  }

  open() {
    clearTimeout(this.timer);
    this.timer = null;
    const socket = new WebSocket(this.url());
    this.socket = socket;
    socket.addEventListener("open", () => {
      if (this.socket !== socket) return;
      this.delay = FIRST_DELAY;
      this.onStatus(null);
      this.onOpen();
    });
    socket.addEventListener("message", (event) => {
      if (this.socket !== socket || typeof event.data !== "string") return;
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      this.onMessage(message);
    });
    socket.addEventListener("close", () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.onStatus("reconnecting…");
      const wait = this.delay * (0.75 + Math.random() * 0.5);
      this.delay = Math.min(LONGEST_DELAY, this.delay * 2);
      this.timer = setTimeout(() => this.open(), wait);
    });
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
