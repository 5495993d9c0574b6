// The tab's own scene on the server, and the address bar that follows its screens.
//
// Each tab has a scene of its own (its own screens, navigation and width). The server names
// it when the tab first says hello; the name is kept in the tab's session storage, so a
// reload or a reconnect within a minute gets the same scene back.
//
// Addresses: the server tells the address of what the scene shows ("/a/<id>/s/<id>/c/<id>",
// "" for the home list). A deeper address is a new history entry; the browser's Back or
// Forward (a phone's back gesture) sends the entry's address back to be opened; a screen
// left by the app's own back button steps the history back with it. The address sits after
// "#" so that a reload or a bookmark opens the same screen.

const SCENE_KEY = "domivo.scene";

function storedScene() {
  try {
    return sessionStorage.getItem(SCENE_KEY);
  } catch {
    return null;
  }
}

export function rememberScene(id) {
  try {
    if (typeof id === "string") sessionStorage.setItem(SCENE_KEY, id);
  } catch {
    // Without session storage a reload opens a new scene.
  }
}

// As the page is about to go (a reload, a navigation), its scene is named in a cookie that lives a few
// seconds: the page's next load sends it, and the server draws that scene's screen into the
// page and clears the cookie. Cookies belong to the whole origin, so the next page checks the
// scene against its own tab's before it shows it (boot.js).
export function handOverScene() {
  const id = storedScene();
  if (!id || !/^[0-9a-f]{1,64}$/i.test(id)) return;
  document.cookie = `domivo_scene=${id}; Max-Age=10; Path=/; SameSite=Strict`;
}

// How deep an address is: one level per object it names.
const depthOf = (path) => path.split("/").filter(Boolean).length / 2;

export function addressInBar() {
  const hash = location.hash;
  return hash.startsWith("#/") ? decodeURIComponent(hash.slice(1)) : "";
}

// The hello each new connection gives in its socket's address (boot.js gives the page's
// first): the tab's scene (if it had one), its width, and the address in the bar. The
// address goes with the page's first hello only (a reload, a bookmark): a connection made
// again later resumes the scene it had, or, when the server no longer has it (it
// restarted), starts at the home list.
let saidHello = false;
export function helloQuery(width) {
  const scene = storedScene();
  let query = "hello";
  if (width > 0) query += `&width=${width}`;
  if (scene) query += `&scene=${encodeURIComponent(scene)}`;
  if (!saidHello) query += `&path=${encodeURIComponent(addressInBar())}`;
  saidHello = true;
  return query;
}

// The page's first hello was given (by boot.js's socket).
export function helloSaid() {
  saidHello = true;
}

export class AddressBar {
  constructor(send) {
    this.send = send;
    this.steppingBack = false;
    const path = addressInBar();
    // `index` counts the entries this page pushed before an entry: stepping back never goes
    // further than that, so it never leaves the page.
    if (history.state?.path !== path) history.replaceState({ path, depth: depthOf(path), index: 0 }, "", this.urlOf(path));
    window.addEventListener("popstate", (event) => this.popped(event));
  }

  urlOf(path) {
    return path ? `#${path}` : `${location.pathname}${location.search}`;
  }

  // The scene shows `path` now.
  shown(path) {
    const current = history.state ?? { path: addressInBar(), depth: depthOf(addressInBar()), index: 0 };
    if (path === current.path) return;
    const depth = depthOf(path);
    const index = current.index ?? 0;
    const back = Math.min(current.depth - depth, index);
    if (depth > current.depth) {
      history.pushState({ path, depth, index: index + 1 }, "", this.urlOf(path));
    } else if (back > 0 && !this.steppingBack) {
      // The app's own back button: the history steps back with it, then names the screen.
      this.steppingBack = true;
      this.afterStep = { path, depth, index: index - back };
      history.go(-back);
    } else {
      history.replaceState({ path, depth, index }, "", this.urlOf(path));
    }
  }

  popped(event) {
    if (this.steppingBack) {
      this.steppingBack = false;
      const entry = this.afterStep;
      this.afterStep = null;
      if (entry && history.state?.path !== entry.path) history.replaceState(entry, "", this.urlOf(entry.path));
      return;
    }
    const path = event.state?.path ?? addressInBar();
    this.send({ type: "open", path });
  }
}
