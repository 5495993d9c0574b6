// Domivo's web display: mirrors the application's screens and sends the user's input back.

import { Connection } from "./connection.js";
import { Renderer } from "./render.js";
import { ConsolePane } from "./console.js";
import { AddressBar, helloMessage, rememberScene } from "./scene.js";

const root = document.getElementById("app");
const status = document.getElementById("status");
let connection = null;
const ctx = { send: (message) => connection?.send(message) };
const consolePane = new ConsolePane(document.getElementById("console"), document.getElementById("console-toggle"),
  (text) => ctx.send({ type: "command", text }));
const renderer = new Renderer(root, document.getElementById("modal-layer"), ctx);
const addressBar = new AddressBar((message) => ctx.send(message));

// The frame drawn from the page itself goes once the first real frame is on screen.
function endFirstPaint() {
  const placeholder = document.getElementById("first-paint");
  if (placeholder) placeholder.remove();
}

// The first frame to arrive since the screen last refreshed is drawn at once: it is ready
// for the next refresh, drawn between refreshes rather than right before one, and a press
// shows as soon as the screen can show it. Frames that arrive faster than the screen
// refreshes wait for the next refresh, and only the latest of them is drawn.
let pendingFrame = null;
let drawnSinceRefresh = false;
function draw(frame) {
  drawnSinceRefresh = true;
  renderer.render(frame);
  endFirstPaint();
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
// [path, value] pairs, each replacing what stands at the path. The new frame shares every
// part the difference leaves alone with the frame before it (the very same objects), so
// the renderer can tell unchanged rows by identity and leave their elements untouched.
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
  for (const [path, value] of ops) {
    if (path.length === 0) {
      root = value;
      continue;
    }
    root = own(root);
    let node = root;
    for (let i = 0; i < path.length - 1; i++) {
      const child = own(node[path[i]]);
      node[path[i]] = child;
      node = child;
    }
    node[path[path.length - 1]] = value;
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
  status.hidden = !text;
  status.textContent = text ?? "";
  root.inert = !!text;
  root.classList.toggle("offline", !!text);
}

connection = new Connection({
  onOpen: () => {
    // A new connection numbers its frames afresh. The hello names this tab's scene (if it
    // had one), its width and its address.
    frames.clear();
    sentWidth = Math.round(window.innerWidth);
    consolePane.connected();
    ctx.send(helloMessage(sentWidth > 0 ? sentWidth : null));
  },
  onStatus: showStatus,
  onMessage: (message) => {
    if (message.type === "frame" || message.type === "patch") takeFrame(message);
    else if (message.type === "log") consolePane.append(message.messages || []);
    else if (message.type === "scene") rememberScene(message.id);
    else if (message.type === "address" && typeof message.path === "string") addressBar.shown(message.path);
  },
});
connection.open();

// A phone that wakes up or gets its network back reconnects at once.
window.addEventListener("online", () => connection.retryNow());
document.addEventListener("visibilitychange", () => connection.visibilityChanged(document.hidden, Date.now()));
