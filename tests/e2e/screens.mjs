// Walks every screen of the demo home in a page as a person would, tapping rows and going
// back: the home list (by room and by category), every accessory, every service of each, the
// characteristic screen of every characteristic, a name editor, the removal question and the
// set-up sheet's steps.
// At each screen it awaits `visit(name)`, which looks at the page as it stands.

const waitIn = (page, fn, arg, timeout = 10000) => page.waitForFunction(fn, arg, { timeout });

// The frontmost pane's screen id: the detail pane in a split layout, else the one pane.
const frontScreen = () => {
  const panes = Array.from(document.querySelectorAll("#app .pane"));
  const pane = panes.find((p) => p.dataset.role === "secondary") ?? panes[panes.length - 1];
  return pane?.querySelector(".screen")?.dataset.screen ?? null;
};

// Waits until the frontmost screen differs from `before`, its rows have arrived and the
// frame is drawn.
async function settledOnNewScreen(page, before) {
  await waitIn(page, (before) => {
    const panes = Array.from(document.querySelectorAll("#app .pane"));
    const pane = panes.find((p) => p.dataset.role === "secondary") ?? panes[panes.length - 1];
    const now = pane?.querySelector(".screen")?.dataset.screen ?? null;
    if (!now || now === before) return false;
    const screen = document.querySelector(`#app .screen[data-screen="${now}"]`);
    const table = screen?.querySelector(".table");
    return !table || table.querySelector(".row") !== null || screen.querySelector(".group") === null;
  }, before);
  await drawn(page);
}

// Two animation frames: the latest frame is drawn and laid out.
export const drawn = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));

const front = (page) => page.evaluate(frontScreen);

// The frontmost pane as a locator.
function frontPane(page) {
  return page.locator('#app .pane[data-role="secondary"], #app .pane[data-role="single"]').last();
}
const listPane = (page) => page.locator('#app .pane[data-role="primary"], #app .pane[data-role="single"]').first();

// The selectable rows of the frontmost screen (their place and accessible name), scrolling
// through it all.
async function selectableRows(page, pane) {
  return pane.evaluate(async (p) => {
    const scroller = p.querySelector(".screen .scroller");
    const rows = [];
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const collect = () => {
      for (const row of p.querySelectorAll(".row.selectable")) {
        const key = `${row.dataset.section}:${row.dataset.row}`;
        const text = (row.getAttribute("aria-label") ?? "").split(", ")[0];
        if (!rows.some((n) => n.key === key)) rows.push({ key, section: Number(row.dataset.section), row: Number(row.dataset.row), text });
      }
    };
    collect();
    while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
      scroller.scrollTop += scroller.clientHeight * 0.8;
      await frame();
      await new Promise((r) => setTimeout(r, 15));
      collect();
    }
    scroller.scrollTop = 0;
    return rows.sort((a, b) => a.section - b.section || a.row - b.row);
  }, await pane.elementHandle());
}

// Scrolls `pane` until the row at (section, row) is drawn, taps it, and waits for the new
// screen.
async function tapRow(page, pane, { section, row }) {
  const before = await front(page);
  await page.evaluate(async ([p, section, row]) => {
    const scroller = p.querySelector(".screen .scroller");
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    scroller.scrollTop = 0;
    for (let i = 0; i < 80; i++) {
      const node = p.querySelector(`.row[data-section="${section}"][data-row="${row}"]`);
      if (node) {
        node.scrollIntoView({ block: "center" });
        await frame();
        node.click();
        return;
      }
      scroller.scrollTop += scroller.clientHeight * 0.6;
      await frame();
      await new Promise((r) => setTimeout(r, 15));
    }
    throw new Error(`no row ${section}:${row}`);
  }, [await pane.elementHandle(), section, row]);
  await settledOnNewScreen(page, before);
}

async function goBack(page) {
  const before = await front(page);
  await page.evaluate(() => {
    const panes = Array.from(document.querySelectorAll("#app .pane"));
    const pane = panes.find((p) => p.dataset.role === "secondary") ?? panes[panes.length - 1];
    pane.querySelector(".navbar .bar-button.back").click();
  });
  await settledOnNewScreen(page, before);
}

// Scrolls the screen back to its top so that what is checked is the screen as it opens.
async function toTop(page) {
  await page.evaluate(() => { for (const s of document.querySelectorAll("#app .scroller")) s.scrollTop = 0; });
  await drawn(page);
}

const frontClass = (page) => page.evaluate(() => {
  const panes = Array.from(document.querySelectorAll("#app .pane"));
  const p = panes.find((x) => x.dataset.role === "secondary") ?? panes[panes.length - 1];
  return p.querySelector(".screen").dataset.class;
});

// Walks every screen; `visit(name)` is awaited on each (with the screen at its top). Screens
// that only repeat one already seen are skipped: a name editor after the first of its kind,
// a characteristic screen of a characteristic already shown (by its name) for the same
// kind of service (by the service row's name).
export async function everyScreen(page, visit) {
  const split = await page.evaluate(() => document.getElementById("app").dataset.layout === "split");
  const list = listPane(page);
  const seen = new Set();
  await visit("home, by room");
  await list.getByRole("tab", { name: /Categories/ }).click();
  await drawn(page);
  await visit("home, by category");
  await list.getByRole("tab", { name: /Rooms/ }).click();
  await drawn(page);

  for (const accessory of await selectableRows(page, list)) {
    await tapRow(page, list, accessory);
    const name = accessory.text;
    await toTop(page);
    await visit(`accessory ${name}`);
    const pane = frontPane(page);
    for (const row of await selectableRows(page, pane)) {
      if (row.text === "Name" && seen.has("accessory name editor")) continue;
      await tapRow(page, pane, row);
      await toTop(page);
      const kind = await frontClass(page);
      if (kind === "NameEditor") seen.add("accessory name editor");
      await visit(`${name} › ${row.text} (${kind})`);
      if (kind === "ServiceView") {
        const serviceKind = await frontPane(page).locator(".nav-title").textContent();
        const inner = frontPane(page);
        for (const c of await selectableRows(page, inner)) {
          const key = c.text === "User Assigned Name" ? "service name editor" : `${serviceKind} › ${c.text}`;
          if (seen.has(key)) continue;
          seen.add(key);
          await tapRow(page, inner, c);
          await toTop(page);
          await visit(`${name} › ${row.text} › ${c.text} (${await frontClass(page)})`);
          await goBack(page);
        }
      }
      await goBack(page);
    }
    if (!split) await goBack(page);
  }

  // The questions the home list asks: removing an accessory, and the set-up sheet's steps.
  const dialog = page.locator("#modal-layer [role='alertdialog']");
  const first = list.locator(".row.selectable").first();
  await first.click({ button: "right" });
  await list.locator(".row-delete:not([hidden])").first().click();
  // (A display that removes without asking shows no question: the walk goes on.)
  if (await dialog.waitFor({ timeout: 5000 }).then(() => true, () => false)) {
    await drawn(page);
    await visit("removal question");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  }
  await list.getByRole("button", { name: "Add" }).click();
  await dialog.waitFor();
  await drawn(page);
  await visit("set-up sheet: the accessories nearby");
  await dialog.locator(".alert-action:not(.cancel)").first().click();
  await page.waitForFunction(() => document.querySelector("#modal-layer .alert-field") !== null);
  await drawn(page);
  await visit("set-up sheet: the set-up code");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await drawn(page);
}
