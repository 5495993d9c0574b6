// Domivo's web display: mirrors the application's screens and sends the user's input back.

import { Connection } from "./connection.js";
import { Renderer } from "./render.js";
import { ConsolePane } from "./console.js";
import { AddressBar, handOverScene, helloQuery, helloSaid, rememberScene } from "./scene.js";

const root = document.getElementById("app");
const status = document.getElementById("status");
let connection = null;
const ctx = { send: (message) => connection?.send(message) };
// The socket was most likely opened by boot.js as the page began to load, its hello (this
// tab's scene, its width and its address) in its address, and the first frame may be here
// already: it is taken over now, before anything else, and what it heard is handled once
// everything below is in place (at the end). Without it the socket opens there, its hello
// the same.
const early = globalThis.domivoBoot?.take?.() ?? null;
if (early) helloSaid();
connection = new Connection({
  onOpen: () => {
    // A new connection numbers its frames afresh; the width went with its hello.
    frames.clear();
    sentWidth = connection.width > 0 ? connection.width : null;
    consolePane.connected();
    sendWidth();
  },
  query: helloQuery,
  onStatus: showStatus,
  onMessage: (message) => {
    if (message.type === "frame" || message.type === "patch") takeFrame(message);
    else if (message.type === "log") consolePane.append(message.messages || []);
    else if (message.type === "scene") rememberScene(message.id);
    else if (message.type === "address" && typeof message.path === "string") addressBar.shown(message.path);
  },
});
const consolePane = new ConsolePane(document.getElementById("console"), document.getElementById("console-toggle"),
  (text) => ctx.send({ type: "command", text }));
const renderer = new Renderer(root, document.getElementById("modal-layer"), ctx);
const addressBar = new AddressBar((message) => ctx.send(message));

// The frame drawn from the page itself goes once the first real frame is on screen.
function endFirstPaint() {
  const placeholder = document.getElementById("first-paint");
  if (placeholder) placeholder.remove();
}

// A first screen the server drew into the page (the root marked data-rendered) gives way to
// the renderer's own elements for the first frame, in the same task, so the screen does not
// change where they are alike. Its scroll positions carry over; the console button goes back
// to the page until the renderer places it again. Returns what to do once the frame is drawn.
function takeOverFirstScreen() {
  if (!root.hasAttribute("data-rendered")) return null;
  const scrolled = Array.from(root.querySelectorAll(".pane"), (pane) => [pane.dataset.role, pane.querySelector(".scroller")?.scrollTop ?? 0]);
  const toggle = document.getElementById("console-toggle");
  if (toggle && root.contains(toggle)) document.body.append(toggle);
  root.replaceChildren();
  root.removeAttribute("data-rendered");
  document.documentElement.classList.remove("first-screen-dropped");
  return () => {
    for (const [role, top] of scrolled) {
      const scroller = top > 0 ? root.querySelector(`.pane[data-role="${role}"] .scroller`) : null;
      if (scroller) scroller.scrollTop = top;
    }
    // A row tapped while the page was still inert is tapped now, if the frame still has it.
    const tap = globalThis.domivoBoot?.tap;
    if (!tap) return;
    globalThis.domivoBoot.tap = null;
    const row = Array.from(root.querySelectorAll(`.pane[data-role="${CSS.escape(tap.pane)}"] .row`)).find((r) => r.dataset.id === tap.id);
    if (row?.classList.contains("selectable")) row.click();
  };
}

// The first frame to arrive since the screen last refreshed is drawn at once: it is ready
// for the next refresh, drawn between refreshes rather than right before one, and a press
// shows as soon as the screen can show it. Frames that arrive faster than the screen
// refreshes wait for the next refresh, and only the latest of them is drawn.
let pendingFrame = null;
let drawnSinceRefresh = false;
function draw(frame) {
  drawnSinceRefresh = true;
  const afterTakeOver = takeOverFirstScreen();
  renderer.render(frame);
  endFirstPaint();
  afterTakeOver?.();
  requestAnimationFrame(() => {
    drawnSinceRefresh = false;
    if (pendingFrame === null) return;
    const next = pendingFrame;
    pendingFrame = null;
    draw(next);
  });
}
function scheduleFrame(frame) {
  if (drawnSinceRefresh) pendingFrame = frame;
  else draw(frame);
}

// Frames come whole or as differences against a frame this page acknowledged: a list of
// changes, each naming a part by its path. [path, value] replaces what stands at the path;
// [path, [from, to], before, after] makes the array there `before`, its own elements from
// `from` up to `to`, then `after` (a window of rows that moved on keeps the rows it still
// shows). The new frame shares every part the difference leaves alone with the frame before
// it (the very same objects), so the renderer can tell unchanged rows by identity and leave
// their elements untouched.
const frames = new Map();  // sequence number -> the frame it stands for, since the last base
const KEPT_FRAMES = 16;

function applyDifference(base, ops) {
  let root = base;
  const copied = new Set();
  const own = (node) => {
    if (copied.has(node)) return node;
    const copy = Array.isArray(node) ? node.slice() : { ...node };
    copied.add(copy);
    return copy;
  };
  for (const op of ops) {
    const [path, value] = op;
    const made = (old) => {
      if (op.length !== 4) return value;
      const array = [...op[2], ...old.slice(value[0], value[1]), ...op[3]];
      copied.add(array);
      return array;
    };
    if (path.length === 0) {
      root = made(root);
      continue;
    }
    root = own(root);
    let node = root;
    for (let i = 0; i < path.length - 1; i++) {
      const child = own(node[path[i]]);
      node[path[i]] = child;
      node = child;
    }
    const last = path[path.length - 1];
    node[last] = made(node[last]);
  }
  return root;
}

function takeFrame(message) {
  let frame = message;
  if (message.type === "patch") {
    const base = frames.get(message.base);
    if (!base) {
      // A base this page does not have (it never got it, or it reconnected): start over.
      frames.clear();
      ctx.send({ type: "resync" });
      return;
    }
    frame = applyDifference(base, message.ops || []);
    for (const seq of frames.keys()) if (seq < message.base) frames.delete(seq);
  } else if (message.seq !== undefined) {
    frames.clear();
  }
  if (message.seq !== undefined) {
    frames.set(message.seq, frame);
    while (frames.size > KEPT_FRAMES) frames.delete(frames.keys().next().value);
    ctx.send({ type: "ack", seq: message.seq });
  }
  scheduleFrame(frame);
}

// The window's width decides whether the split screen collapses (the server decides).
let sentWidth = null;
function sendWidth() {
  const width = Math.round(window.innerWidth);
  if (width === sentWidth || width <= 0) return;
  sentWidth = width;
  ctx.send({ type: "width", points: width });
}
let resizeTimer = null;
window.addEventListener("resize", () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(sendWidth, 120);
});

// While the connection is down the screens stay on show, dimmed and inert: a tap there
// would go nowhere.
function showStatus(text) {
  if (status.hidden === !text && status.textContent === (text ?? "")) return;
  status.hidden = !text;
  status.textContent = text ?? "";
  root.inert = !!text;
  root.classList.toggle("offline", !!text);
}

// A reload hands this tab's scene to the page that follows, so that the server can draw it
// into that page (see handOverScene). The browser asks for the next page before the old one
// hides, but after asking it whether it may go.
window.addEventListener("beforeunload", handOverScene);

// A phone that wakes up or gets its network back reconnects at once.
window.addEventListener("online", () => connection.retryNow());
document.addEventListener("visibilitychange", () => connection.visibilityChanged(document.hidden, Date.now()));

// Last, once every handler above is in place: the socket taken over (what it heard is
// handled now) or a new one.
connection.open(early);
