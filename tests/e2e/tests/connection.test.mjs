// The browser client's connection in node, with a scripted WebSocket and a manual clock
// in place of the timers: the reconnect delays, their reset, the retry on waking up, and
// that only the current socket is listened to; the socket the page opens as it starts to
// load (boot.js), its address, and its takeover by the module with what it heard.

import { afterEach, beforeEach, describe, mock, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

// The client's module, loaded as the ES module it is: node before 20.19 reads a .js file
// outside a "type": "module" package as CommonJS, so it comes in by its text.
const connectionModule = `data:text/javascript,${encodeURIComponent(
  readFileSync(new URL("../../../resources/web/connection.js", import.meta.url), "utf8"))}`;

class FakeSocket {
  static OPEN = 1;
  static made = [];

  constructor(url) {
    this.url = url;
    this.readyState = 0;
    this.listeners = {};
    this.sent = [];
    this.closed = false;
    FakeSocket.made.push(this);
  }

  addEventListener(type, fn) {
    (this.listeners[type] ||= []).push(fn);
  }

  fire(type, event = {}) {
    if (type === "open") this.readyState = FakeSocket.OPEN;
    if (type === "close") this.readyState = 3;
    for (const fn of this.listeners[type] || []) fn(event);
  }

  send(text) {
    this.sent.push(text);
  }

  close() {
    this.closed = true;
  }
}

// setTimeout and clearTimeout on a clock that moves only when told (tick), so the delays are
// measured exactly and nothing waits on wall-clock time. Node's own mock timers changed
// their interface between releases; this one works the same on every node.
class ManualClock {
  constructor() {
    this.now = 0;
    this.nextId = 1;
    this.pending = new Map();  // id -> { at, fn }
  }

  install() {
    this.saved = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
    globalThis.setTimeout = (fn, delay = 0) => {
      const id = this.nextId++;
      this.pending.set(id, { at: this.now + Math.max(0, Number(delay) || 0), fn });
      return id;
    };
    globalThis.clearTimeout = (id) => { this.pending.delete(id); };
  }

  uninstall() {
    Object.assign(globalThis, this.saved);
  }

  // Moves the clock on by `ms`, running every timer that falls due, earliest first.
  tick(ms) {
    const end = this.now + ms;
    for (;;) {
      let due = null;
      for (const [id, timer] of this.pending) {
        if (timer.at <= end && (due === null || timer.at < due[1].at)) due = [id, timer];
      }
      if (due === null) break;
      this.pending.delete(due[0]);
      this.now = due[1].at;
      due[1].fn();
    }
    this.now = end;
  }
}

describe("the manual clock", () => {
  test("runs timers in time order, each once, and never a cleared one", () => {
    const clock = new ManualClock();
    clock.install();
    try {
      const fired = [];
      setTimeout(() => fired.push("b"), 20);
      setTimeout(() => fired.push("a"), 10);
      const cleared = setTimeout(() => fired.push("cleared"), 15);
      // A timer set while running falls due in the same tick when it is soon enough.
      setTimeout(() => setTimeout(() => fired.push("nested"), 5), 12);
      clearTimeout(cleared);
      clock.tick(9);
      assert.deepEqual(fired, []);
      clock.tick(11);
      assert.deepEqual(fired, ["a", "nested", "b"]);
      clock.tick(100);
      assert.deepEqual(fired, ["a", "nested", "b"]);
    } finally {
      clock.uninstall();
    }
  });
});

describe("the client's connection", () => {
  let Connection;
  let events;
  let connection;
  let clock;
  const latest = () => FakeSocket.made[FakeSocket.made.length - 1];
  // Drops the current socket and answers the delay until the next attempt.
  const dropAndMeasure = () => {
    const before = FakeSocket.made.length;
    latest().fire("close");
    let waited = 0;
    while (FakeSocket.made.length === before) {
      clock.tick(1);
      waited += 1;
      if (waited > 60000) throw new Error("no new attempt");
    }
    return waited;
  };

  beforeEach(async () => {
    globalThis.WebSocket = FakeSocket;
    globalThis.location = { protocol: "http:", host: "192.168.1.20:8470" };
    FakeSocket.made = [];
    clock = new ManualClock();
    clock.install();
    mock.method(Math, "random", () => 0.5);  // no jitter: the delays are the nominal ones
    ({ Connection } = await import(connectionModule));
    events = [];
    connection = new Connection({
      onOpen: () => events.push("open"),
      onStatus: (text) => events.push(`status:${text}`),
      onMessage: (message) => events.push(message),
    });
    connection.open();
  });

  afterEach(() => {
    clock.uninstall();
    mock.restoreAll();
  });

  test("connects to the page's own host", () => {
    assert.equal(latest().url, "ws://192.168.1.20:8470/ws");
    location.protocol = "https:";
    assert.equal(connection.url(), "wss://192.168.1.20:8470/ws");
  });

  test("delays double up to a limit while the server stays away, and start over once it is back", () => {
    const delays = [];
    for (let i = 0; i < 7; ++i) delays.push(dropAndMeasure());
    assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000, 8000, 8000]);
    assert.deepEqual(events, Array(7).fill("status:reconnecting…"));

    latest().fire("open");
    assert.deepEqual(events.slice(-2), ["status:null", "open"]);
    assert.equal(dropAndMeasure(), 500);
  });

  test("the jitter keeps each delay within a quarter of the nominal one", () => {
    for (const [random, expected] of [[0, 375], [0.999, 625]]) {
      Math.random.mock.mockImplementation(() => random);
      connection.delay = 500;
      assert.equal(dropAndMeasure(), expected);
    }
  });

  test("waking up or getting the network back retries at once, with the delays reset", () => {
    for (let i = 0; i < 5; ++i) dropAndMeasure();
    latest().fire("close");
    assert.ok(connection.waiting());
    const count = FakeSocket.made.length;
    connection.retryNow();
    assert.equal(FakeSocket.made.length, count + 1);
    assert.equal(connection.waiting(), false);
    // The old timer does not fire a second attempt.
    clock.tick(10000);
    assert.equal(FakeSocket.made.length, count + 1);
    assert.equal(dropAndMeasure(), 500);
    // Nothing to do while connected.
    latest().fire("open");
    connection.retryNow();
    assert.equal(FakeSocket.made.length, count + 2);

    // Shown again while waiting: at once as well.
    latest().fire("close");
    connection.visibilityChanged(true, 1000);
    connection.visibilityChanged(false, 2000);
    assert.equal(FakeSocket.made.length, count + 3);
  });

  test("a page shown after a long time hidden replaces its socket; a short time keeps it", () => {
    const first = latest();
    first.fire("open");
    connection.visibilityChanged(true, 0);
    connection.visibilityChanged(false, 5000);
    assert.equal(latest(), first);
    assert.equal(first.closed, false);

    connection.visibilityChanged(true, 10000);
    connection.visibilityChanged(false, 60000);
    const fresh = latest();
    assert.notEqual(fresh, first);
    assert.equal(first.closed, true);
    // The old socket's late events change nothing: no reconnect, no status, no stale frame.
    const before = events.length;
    first.fire("message", { data: JSON.stringify({ type: "frame", stale: true }) });
    first.fire("close");
    clock.tick(10000);
    assert.equal(events.length, before);
    assert.equal(latest(), fresh);

    fresh.fire("open");
    fresh.fire("message", { data: JSON.stringify({ type: "frame" }) });
    fresh.fire("message", { data: "not json" });
    assert.deepEqual(events.slice(before), ["status:null", "open", { type: "frame" }]);
  });

  test("input is sent only on an open socket", () => {
    connection.send({ type: "width", points: 390 });
    assert.deepEqual(latest().sent, []);
    latest().fire("open");
    connection.send({ type: "width", points: 390 });
    assert.deepEqual(latest().sent, ['{"type":"width","points":390}']);
  });
});

const bootScript = readFileSync(new URL("../../../resources/web/boot.js", import.meta.url), "utf8");
// scene.js anew for each use (its first hello carries the address, later ones do not).
let sceneCopies = 0;
const freshSceneModule = () => import(`data:text/javascript,${encodeURIComponent(
  `${readFileSync(new URL("../../../resources/web/scene.js", import.meta.url), "utf8")}\n// ${++sceneCopies}`)}`);

describe("the page's early socket", () => {
  let clock;
  let Connection;
  const saved = {};

  // A connection whose openings, statuses and messages go into `events`.
  const recording = (events, options = {}) => new Connection({
    onOpen: () => events.push("open"),
    onStatus: (text) => events.push(`status:${text}`),
    onMessage: (message) => events.push(message),
    ...options,
  });

  // The page's globals as boot.js and scene.js read them.
  function pageWith({ scene = null, hash = "", width = 390 }) {
    globalThis.location = { protocol: "http:", host: "127.0.0.1:8470", hash };
    globalThis.innerWidth = width;
    globalThis.sessionStorage = { getItem: (key) => (key === "domivo.scene" ? scene : null), setItem() {} };
  }

  beforeEach(async () => {
    for (const name of ["location", "innerWidth", "sessionStorage", "domivoBoot"]) saved[name] = globalThis[name];
    globalThis.WebSocket = FakeSocket;
    FakeSocket.made = [];
    clock = new ManualClock();
    clock.install();
    mock.method(Math, "random", () => 0.5);
    ({ Connection } = await import(connectionModule));
  });

  afterEach(() => {
    clock.uninstall();
    mock.restoreAll();
    Object.assign(globalThis, saved);
  });

  test("carries the same hello as the module's later sockets: scene, width and address", async () => {
    const cases = [
      { page: {}, query: "hello&width=390&path=" },
      { page: { scene: "3f2a", hash: "#/a/ABC/s/DEF", width: 1280 }, query: "hello&width=1280&scene=3f2a&path=%2Fa%2FABC%2Fs%2FDEF" },
      { page: { hash: "#/a/X%20Y&path=evil" }, query: "hello&width=390&path=%2Fa%2FX%20Y%26path%3Devil" },
      { page: { width: 0, hash: "#not-an-address" }, query: "hello&path=" },
    ];
    for (const { page, query } of cases) {
      pageWith(page);
      FakeSocket.made = [];
      new Function(bootScript)();
      assert.equal(FakeSocket.made.length, 1);
      assert.equal(FakeSocket.made[0].url, `ws://127.0.0.1:8470/ws?${query}`, JSON.stringify(page));
      const { helloQuery } = await freshSceneModule();
      assert.equal(helloQuery(globalThis.innerWidth), query, "scene.js makes the same hello");
      assert.equal(helloQuery(globalThis.innerWidth), query.replace(/&path=.*$/, ""), "the address goes with the first only");
    }
  });

  test("the module takes it over with what it heard, in order and once, and says no second hello", () => {
    pageWith({ width: 390 });
    new Function(bootScript)();
    const socket = FakeSocket.made[0];
    // Heard before the module ran: the socket opened, the scene and the first frame came.
    socket.readyState = FakeSocket.OPEN;
    socket.onopen();
    socket.onmessage({ data: '{"type":"scene","id":"3f"}' });
    socket.onmessage({ data: '{"type":"frame","seq":1}' });

    const events = [];
    const connection = recording(events);
    connection.open(globalThis.domivoBoot.take());
    assert.deepEqual(events, ["status:null", "open", { type: "scene", id: "3f" }, { type: "frame", seq: 1 }]);
    assert.equal(connection.width, 390);
    assert.equal(globalThis.domivoBoot.take(), null, "handed over once");
    assert.equal(socket.onmessage, null, "the early handlers are gone");

    // Later messages come once, through the module alone; nothing was sent, no other socket made.
    socket.fire("message", { data: '{"type":"patch","seq":2}' });
    assert.deepEqual(events.slice(4), [{ type: "patch", seq: 2 }]);
    assert.deepEqual(socket.sent, []);
    assert.equal(FakeSocket.made.length, 1);
    connection.send({ type: "ack", seq: 2 });
    assert.deepEqual(socket.sent, ['{"type":"ack","seq":2}']);
  });

  test("one still connecting opens as usual; one that closed before the module ran reconnects", () => {
    pageWith({});
    new Function(bootScript)();
    const events = [];
    recording(events).open(globalThis.domivoBoot.take());
    assert.deepEqual(events, []);
    FakeSocket.made[0].fire("open");
    assert.deepEqual(events, ["status:null", "open"]);

    new Function(bootScript)();
    const closing = FakeSocket.made[1];
    closing.onmessage({ data: '{"type":"scene","id":"3f"}' });
    closing.onclose();
    events.length = 0;
    recording(events, { query: () => "hello" }).open(globalThis.domivoBoot.take());
    assert.deepEqual(events, [{ type: "scene", id: "3f" }, "status:reconnecting…"]);
    clock.tick(500);
    assert.equal(FakeSocket.made.length, 3);
    assert.equal(FakeSocket.made[2].url, "ws://127.0.0.1:8470/ws?hello");
  });
});
