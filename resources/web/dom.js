// Small DOM helpers. Every text from the server goes through textContent: names from
// devices are shown as text, never parsed as markup.

export function el(tag, className, attributes) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (attributes) {
    for (const [name, value] of Object.entries(attributes)) {
      if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value === true ? "" : String(value));
    }
  }
  return node;
}

// Sets a node's text only when it changed, so an unchanged frame touches nothing.
export function setText(node, text) {
  const value = text ?? "";
  if (node.textContent !== value) node.textContent = value;
}

export function setAttr(node, name, value) {
  if (value === null || value === undefined || value === false) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else {
    const text = value === true ? "" : String(value);
    if (node.getAttribute(name) !== text) node.setAttribute(name, text);
  }
}

// Sets a data-* attribute, a property or the whole class list only when it differs, so an
// unchanged part of a frame queues no mutation at all.
export function setData(node, key, value) {
  const text = value === null || value === undefined ? undefined : String(value);
  if (node.dataset[key] === text) return;
  if (text === undefined) delete node.dataset[key];
  else node.dataset[key] = text;
}

export function setFlag(node, property, value) {
  if (node[property] !== value) node[property] = value;
}

export function setClassName(node, name) {
  if (node.className !== name) node.className = name;
}

export function toggleClass(node, name, on) {
  if (node.classList.contains(name) !== Boolean(on)) node.classList.toggle(name, Boolean(on));
}

export function setStyle(node, property, value) {
  if (node.style.getPropertyValue(property) !== value) node.style.setProperty(property, value);
}

// Brings `parent`'s children in line with `items`: an element per key, made once with
// `create(item)` and refreshed with `update(node, item)`, in the items' order. Elements
// whose key is gone are removed; the others stay the same nodes (focus, a drag in
// progress and CSS transitions survive a frame).
export function reconcile(parent, items, keyOf, create, update) {
  const existing = new Map();
  for (const child of Array.from(parent.children)) {
    if (child.dataset.key !== undefined) existing.set(child.dataset.key, child);
  }
  let cursor = parent.firstElementChild;
  while (cursor && cursor.dataset.key === undefined) cursor = cursor.nextElementSibling;
  const keep = new Set();
  for (const item of items) {
    const key = String(keyOf(item));
    let node = existing.get(key);
    if (!node || keep.has(key)) {
      node = create(item);
      node.dataset.key = key;
    }
    keep.add(key);
    update(node, item);
    if (node !== cursor) parent.insertBefore(node, cursor);
    else cursor = cursor.nextElementSibling;
    while (cursor && cursor.dataset.key === undefined) cursor = cursor.nextElementSibling;
  }
  for (const [key, node] of existing) {
    if (!keep.has(key)) node.remove();
  }
}

// A colour of the toolkit: a standard name (themed, see style.css) or "#RRGGBBAA".
export function cssColor(color) {
  if (!color) return "";
  if (color.startsWith("#")) return /^#[0-9a-fA-F]{6,8}$/.test(color) ? color : "";
  return /^[A-Za-z]+$/.test(color) ? `var(--c-${color})` : "";
}
