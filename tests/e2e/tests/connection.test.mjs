// The browser client's connection in node, with a scripted WebSocket and node's mock
// timers: the reconnect delays, their reset, the retry on waking up, and that only the
// current socket is listened to.

import { afterEach, beforeEach, describe, mock, test } from "node:test";
import assert from "node:assert/strict";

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

describe("the client's connection", () => {
  let Connection;
  let events;
  let connection;
  const latest = () => FakeSocket.made[FakeSocket.made.length - 1];
  // Drops the current socket and answers the delay until the next attempt.
  const dropAndMeasure = () => {
    const before = FakeSocket.made.length;
    latest().fire("close");
    let waited = 0;
    while (FakeSocket.made.length === before) {
      mock.timers.tick(1);
      waited += 1;
      if (waited > 60000) throw new Error("no new attempt");
    }
    return waited;
  };

  beforeEach(async () => {
    globalThis.WebSocket = FakeSocket;
    globalThis.location = { protocol: "http:", host: "192.168.1.20:8470" };
    FakeSocket.made = [];
    mock.timers.enable({ apis: ["setTimeout"] });
    mock.method(Math, "random", () => 0.5);  // no jitter: the delays are the nominal ones
    ({ Connection } = await import("../../../resources/web/connection.js"));
    events = [];
    connection = new Connection({
      onOpen: () => events.push("open"),
      onStatus: (text) => events.push(`status:${text}`),
      onMessage: (message) => events.push(message),
    });
    connection.open();
  });

  afterEach(() => {
    mock.timers.reset();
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
    mock.timers.tick(10000);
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
    mock.timers.tick(10000);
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
