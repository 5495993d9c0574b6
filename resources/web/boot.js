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
  const boot = { socket: null, width: 0, heard: [], opened: false, closed: false };
  globalThis.domivoBoot = boot;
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
