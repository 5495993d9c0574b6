// Opens the display's socket as the page starts to load, before its stylesheet and module
// have arrived. The socket's address carries the tab's hello (its scene, its width and the
// address after "#"), so the server opens the scene and sends its first frame while the
// rest of the page loads; the module (app.js) then takes the socket over with whatever it
// heard meanwhile. The server puts this script inline at the top of index.html (allowed by
// its hash in the page's Content-Security-Policy); served as a file it works the same.
//
// Kept small and free of imports: it runs before anything else. scene.js makes the same
// address for the connections made later (helloQuery).

(() => {
  "use strict";
  const boot = { socket: null, width: 0, heard: [], opened: false, closed: false, firstScreen: null, tap: null };
  globalThis.domivoBoot = boot;
  // The drawn first screen is inert until the module takes it over: a tap on one of its rows is
  // kept (the last one) and made again on the same row once the app's own rows are in place;
  // a tap on a control there does nothing rather than change what the server does not know.
  const doc = globalThis.document;
  doc?.addEventListener("click", (event) => {
    const root = doc.getElementById("app");
    if (!root?.hasAttribute("data-rendered") || !root.contains(event.target)) return;
    if (event.target.closest("#console-toggle")) return;
    event.preventDefault();
    event.stopPropagation();
    const row = event.target.closest(".row");
    if (row?.classList.contains("selectable") && !event.target.closest("input, button, textarea, select")) {
      boot.tap = { id: row.dataset.id, pane: row.closest(".pane")?.dataset.role ?? "" };
    }
  }, true);
  try {
    let scene = null;
    try {
      scene = sessionStorage.getItem("domivo.scene");
    } catch {
      // Without session storage the tab gets a new scene.
    }
    const hash = location.hash;
    const path = hash.startsWith("#/") ? decodeURIComponent(hash.slice(1)) : "";
    // The window's width, read before any style applies (no layout is forced for it).
    const width = Math.round(globalThis.innerWidth ?? 0);
    // The page may come with a first screen drawn by the server, of the scene the meta names.
    // It is this tab's screen when that scene is a new one and the tab has none yet and opens
    // the home list, or when it is the scene this tab handed over as it reloaded; and only at
    // the width class it was drawn for. Otherwise it is hidden before it is ever painted (the
    // placeholder shows, as without it) and the tab says hello as it would have.
    const first = doc?.querySelector('meta[name="domivo-first-screen"]');
    if (first) {
      const id = first.content;
      const own = first.dataset.scene === "new" ? !scene && !path : scene === id;
      const compact = width < Number(first.dataset.compactBelow);
      if (id && own && width > 0 && compact === (first.dataset.width === "compact")) {
        scene = id;
        boot.firstScreen = id;
        try {
          sessionStorage.setItem("domivo.scene", id);
        } catch {
          // Kept in the socket's address all the same.
        }
      } else {
        doc.documentElement.classList.add("first-screen-dropped");
      }
    }
    let query = "hello";
    if (width > 0) query += `&width=${width}`;
    if (scene) query += `&scene=${encodeURIComponent(scene)}`;
    query += `&path=${encodeURIComponent(path)}`;
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const socket = new WebSocket(`${scheme}//${location.host}/ws?${query}`);
    boot.socket = socket;
    boot.width = width;
    socket.onopen = () => { boot.opened = true; };
    socket.onmessage = (event) => { boot.heard.push(event); };
    socket.onclose = () => { boot.closed = true; };
  } catch {
    // The module opens the socket itself.
    boot.socket = null;
  }
  // A page that came with its first screen drawn starts its module once that screen is
  // painted (a task queued from the first animation frame runs after its paint): evaluating
  // the module first would keep the rows from the screen. A page that is not shown (a tab
  // opened in the background) draws no frames, so the module starts a moment later anyway.
  const module = doc?.querySelector('meta[name="domivo-first-screen"]')?.dataset.module;
  if (module) {
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      const script = doc.createElement("script");
      script.type = "module";
      script.src = module;
      doc.head.append(script);
    };
    requestAnimationFrame(() => setTimeout(start, 0));
    setTimeout(start, 200);
  }
  // Hands the socket over once: its handlers here stop, and what it heard goes with it.
  boot.take = () => {
    const { socket } = boot;
    if (!socket) return null;
    boot.socket = null;
    socket.onopen = socket.onmessage = socket.onclose = null;
    const taken = { socket, width: boot.width, heard: boot.heard, opened: boot.opened, closed: boot.closed };
    boot.heard = [];
    return taken;
  };
})();
