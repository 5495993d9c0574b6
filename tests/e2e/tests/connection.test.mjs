// The browser client's connection in node, with a scripted WebSocket and a manual clock
// in place of the timers: the reconnect delays, their reset, the retry on waking up, and
// that only the current socket is listened to.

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
