// The search field a screen may show under its navigation bar (the home list's Find): a
// toolkit text field, typed into as any other; the server filters and sends the rows.

import { el, setAttr, setFlag } from "./dom.js";
import { createView, updateView } from "./controls.js";

// Shows `field` (a frame's nav.search, or nothing) between the bar `nav` and the content
// `scroller` of a screen's node; `holder` remembers what it made.
export function renderSearch(holder, nav, scroller, field, ctx) {
  if (!field) {
    holder.searchBar?.remove();
    holder.searchBar = null;
    holder.searchInput = null;
    return;
  }
  if (!holder.searchBar) {
    holder.searchBar = el("div", "search-bar", { role: "search" });
    holder.searchInput = createView(field, ctx);
    holder.searchInput.type = "search";
    holder.searchInput.classList.add("search-field");
    // Escape clears the field, as a search field does.
    holder.searchInput.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || !holder.searchInput.value) return;
      holder.searchInput.value = "";
      holder.searchInput.dispatchEvent(new Event("input"));
    });
    holder.searchBar.append(holder.searchInput);
    nav.after(holder.searchBar);
  }
  updateView(holder.searchInput, field, ctx);
  // Written only when they differ: a frame that leaves the field alone leaves the page alone.
  setFlag(holder.searchInput, "type", "search");
  setAttr(holder.searchInput, "aria-label", field.placeholder || "Search");
}
