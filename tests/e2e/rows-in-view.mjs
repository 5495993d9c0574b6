// Whether a table's rows are drawn where the page shows them, read from the page's boxes.
// Used by the scroll test and the scroll figure.
//
// installRowWatch(page) defines, in the page, window.__undrawn(scroller, beyond = 0): the
// pixels of the scroll area's view (widened by `beyond` pixels above and below, within the
// table) where a row should be drawn and none is. Inside a section's group every pixel is a
// row's, so any pixel no row covers there is an empty row; outside the groups, only the
// headers and the few pixels between sections are drawn, so a stretch of more than a row's
// height that neither a group nor a header covers is sections the page has only counted
// (rows not drawn either). Gaps are counted in pixels; `rows` rounds them up to rows.
//
// It also defines window.__drawn(): resolves once the display frame being made now is drawn
// (a task queued from an animation frame callback runs after that frame's rendering).

export async function installRowWatch(page) {
  await page.evaluate(() => {
    window.__drawn = () => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
    window.__undrawn = (scroller, beyond = 0) => {
      const table = scroller.querySelector(":scope > .table");
      if (!table) return { pixels: 0, rows: 0 };
      const rowHeight = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--row-height")) || 52;
      const origin = table.getBoundingClientRect().top;
      const from = Math.max(0, scroller.scrollTop - beyond);
      const to = Math.min(table.offsetHeight, scroller.scrollTop + scroller.clientHeight + beyond);
      const box = (node) => {
        const r = node.getBoundingClientRect();
        return [r.top - origin, r.bottom - origin];
      };
      // The uncovered stretches of [a, b) once `covers` (sorted intervals) are taken out.
      const gaps = (a, b, covers) => {
        const out = [];
        let at = a;
        for (const [top, bottom] of covers.sort((x, y) => x[0] - y[0])) {
          if (top > at) out.push([at, Math.min(top, b)]);
          at = Math.max(at, bottom);
          if (at >= b) break;
        }
        if (at < b) out.push([at, b]);
        return out.filter(([x, y]) => y - x >= 1);
      };
      let pixels = 0;
      let rows = 0;
      const groups = Array.from(table.querySelectorAll(":scope > .group"));
      for (const group of groups) {
        const [top, bottom] = box(group);
        const a = Math.max(top, from), b = Math.min(bottom, to);
        if (b <= a) continue;
        const drawn = Array.from(group.querySelectorAll(":scope > .row-item > .row")).map(box);
        for (const [x, y] of gaps(a, b, drawn)) {
          pixels += y - x;
          rows += Math.ceil((y - x) / rowHeight);
        }
      }
      const sections = [...groups, ...table.querySelectorAll(":scope > .section-header")].map(box);
      for (const [x, y] of gaps(from, to, sections)) {
        if (y - x <= rowHeight) continue;
        pixels += y - x;
        rows += Math.ceil((y - x) / rowHeight);
      }
      return { pixels: Math.round(pixels), rows };
    };
  });
}
