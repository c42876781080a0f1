/*
 * Holds the JavaScript run inside a page and the helpers that build expressions from outside text.
 * The snapshot walks the body, open shadow roots and readable frames, writes a line for each
 * visible element it can give a role, and keeps those that get a ref in a map on the page's one
 * global. Scripts beginning with "el =>" are functions of one element and do nothing until applied
 * to it; the others are whole expressions. Each snapshot replaces the map and counts from e1
 * again, so a ref belongs to the latest snapshot alone.
 */
#include "cdp/page_scripts.h"

#include "platform/json/writer.h"

namespace cdp::scripts {

// Elements are held by reference in a fresh table each time; the page's DOM
// is never marked, so a snapshot changes nothing a page can see but the one
// global. Names and values are clipped (whitespace runs to one space, 80
// UTF-16 units) and then escaped, so page text cannot close a line's quotes;
// roles, taken from the page's own attribute, lose their line breaks for the
// same reason: a page must not be able to forge lines of its own.
const std::string_view kSnapshot = R"js((() => {
  const state = { refs: new Map() };
  window.__korvale = state;
  let counter = 0;
  const lines = [];
  const clip = (t) => String(t == null ? '' : t).replace(/\s+/g, ' ').trim().slice(0, 80);
  const escape = (t) => t.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  const shown = (t) => escape(clip(t));
  const visible = (el) => {
    const box = el.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) return false;
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    const style = view.getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const editableHost = (el) =>
    el.isContentEditable === true && !(el.parentElement && el.parentElement.isContentEditable === true);
  const isField = (el) => el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
  const roleOf = (el) => {
    const explicit = el.getAttribute('role');
    if (explicit) return explicit.replace(/\s+/g, ' ');
    const tag = el.tagName.toLowerCase();
    if (/^h[1-6]$/.test(tag)) return 'heading';
    if (tag === 'a' && el.hasAttribute('href')) return 'link';
    if (tag === 'button' || tag === 'summary') return 'button';
    if (tag === 'select') return 'combobox';
    if (tag === 'textarea') return 'textbox';
    if (tag === 'iframe' || tag === 'frame') return 'frame';
    if (tag === 'input') {
      const type = (el.getAttribute('type') || 'text').toLowerCase();
      if (type === 'checkbox' || type === 'radio') return type;
      if (type === 'button' || type === 'submit' || type === 'reset' || type === 'image') return 'button';
      if (type === 'range') return 'slider';
      if (type === 'hidden') return null;
      return 'textbox';
    }
    if (editableHost(el)) return 'textbox';
    if (el.hasAttribute('onclick')) return 'button';
    return null;
  };
  const labelledBy = (el) => {
    const first = (el.getAttribute('aria-labelledby') || '').trim().split(/\s+/)[0];
    if (!first) return '';
    const other = (el.ownerDocument || document).getElementById(first);
    return other ? other.innerText : '';
  };
  const nameOf = (el) => {
    const buttonType = el.tagName === 'INPUT' && ['button', 'submit', 'reset'].includes(String(el.type).toLowerCase());
    const candidates = [
      () => el.getAttribute('aria-label'),
      () => labelledBy(el),
      () => (el.labels && el.labels.length > 0 ? el.labels[0].innerText : ''),
      () => el.getAttribute('placeholder'),
      () => el.getAttribute('data-placeholder'),
      () => (!isField(el) && !editableHost(el) ? el.innerText : ''),
      () => (buttonType ? el.value : ''),
      () => el.getAttribute('title'),
      () => el.getAttribute('alt'),
      () => el.getAttribute('name'),
    ];
    for (const take of candidates) {
      const text = take();
      if (text) return shown(text);
    }
    return '';
  };
  const isPassword = (el) => el.tagName === 'INPUT' && String(el.type).toLowerCase() === 'password';
  const extrasOf = (el, role) => {
    let extras = '';
    const checkable = el.tagName === 'INPUT' && (el.type === 'checkbox' || el.type === 'radio');
    if (checkable ? el.checked === true : el.getAttribute('aria-checked') === 'true') extras += ' (checked)';
    if (el.disabled === true || el.getAttribute('aria-disabled') === 'true') extras += ' (disabled)';
    if (role === 'combobox' && el.tagName === 'SELECT' && el.selectedOptions && el.selectedOptions.length > 0) {
      extras += ' value="' + shown(el.selectedOptions[0].label) + '"';
    } else if ((role === 'textbox' || role === 'slider') && !isPassword(el)) {
      // A password field's value never leaves the page, whatever else the
      // snapshot shows of the field.
      const value = isField(el) ? el.value : editableHost(el) ? el.innerText : '';
      const text = shown(value);
      if (text) extras += ' value="' + text + '"';
    }
    return extras;
  };
  const walk = (root, depth) => {
    const indent = '  '.repeat(depth);
    for (const el of root.querySelectorAll('*')) {
      const role = roleOf(el);
      if (role && visible(el)) {
        const name = nameOf(el);
        if (role === 'heading') {
          lines.push(indent + '- heading "' + name + '"');
        } else if (role === 'frame') {
          let inner = null;
          try { inner = el.contentDocument; } catch (e) { inner = null; }
          const title = name || shown(el.getAttribute('src'));
          if (inner && inner.body) {
            lines.push(indent + '- frame "' + title + '"');
            walk(inner.body, depth + 1);
          } else {
            lines.push(indent + '- frame "' + title + '" (another site; not readable here)');
          }
        } else {
          counter += 1;
          const ref = 'e' + counter;
          state.refs.set(ref, el);
          lines.push(indent + '- ' + role + ' "' + name + '"' + extrasOf(el, role) + ' [@' + ref + ']');
        }
      }
      if (el.shadowRoot) walk(el.shadowRoot, depth);
    }
  };
  if (document.body) walk(document.body, 0);
  const text = document.title + ' \u2014 ' + location.href + '\n' + lines.join('\n');
  // A clip may cut a surrogate pair, and pages may hold lone halves: the
  // answer must still be text a JSON reader takes.
  return typeof text.toWellFormed === 'function' ? text.toWellFormed() : text;
})())js";

// Gives the element's centre in the coordinates of the outermost view it can reach. Frames are
// listed from the outside in, and everything is scrolled before anything is measured, since each
// scroll moves the boxes. Each frame then adds its own position and border: a centre at 50, 20 in
// a frame at 100, 200 with a 2 pixel border gives 152, 222. A parent from another site shows no
// frameElement, so the climb stops there.
const std::string_view kCentre = R"js(el => {
  const frames = [];
  let view = el.ownerDocument.defaultView;
  while (view && view.frameElement) {
    frames.unshift(view.frameElement);
    view = view.parent;
  }
  const middle = { block: 'center', inline: 'center' };
  for (const frame of frames) frame.scrollIntoView(middle);
  el.scrollIntoView(middle);
  const box = el.getBoundingClientRect();
  let x = box.x + box.width / 2;
  let y = box.y + box.height / 2;
  for (const frame of frames) {
    const outer = frame.getBoundingClientRect();
    x += outer.x + frame.clientLeft;
    y += outer.y + frame.clientTop;
  }
  return [x, y];
})js";

// focus() itself gives undefined, so true is returned to leave the caller a plain value.
const std::string_view kFocus = "el => { el.focus(); return true; }";

// What a field holds is in its value, not in its innerText. Elements without innerText, such as
// SVG ones, give an empty string, and lone surrogate halves are replaced where the browser can do
// so, so that the answer is valid text.
const std::string_view kText = R"js(el => {
  const field = el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
  const text = field ? String(el.value) : el.innerText == null ? '' : String(el.innerText);
  return typeof text.toWellFormed === 'function' ? text.toWellFormed() : text;
})js";

// A native box or radio button is judged by its live state, whatever its aria-checked says. For
// other elements only the exact value "true" counts, so "mixed" or no attribute reads as not
// checked.
const std::string_view kChecked = R"js(el => ('checked' in el && el.type !== undefined)
  ? el.checked === true
  : el.getAttribute('aria-checked') === 'true')js";

// A button, a box to tick or a plain element takes no typed text, and a
// field that is disabled or read-only drops it.
const std::string_view kTakesText = R"js(el => {
  const kinds = ['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'hidden', 'range', 'color'];
  const field = el.tagName === 'TEXTAREA' ||
    (el.tagName === 'INPUT' && !kinds.includes((el.getAttribute('type') || 'text').toLowerCase()));
  if (!field && !el.isContentEditable) return 'the element is not a text field';
  if (el.disabled) return 'the field is disabled';
  if (el.readOnly) return 'the field is read-only';
  return 'field';
})js";

// The focus is set first, so that what is typed next goes to the selected text. Inputs and text
// areas select themselves, editable elements need a range over their contents, and the rest fall
// back to the document's own command. The text must stay one function expression without a closing
// semicolon, because select_all_focused pastes it after an equals sign.
const std::string_view kSelectAll = R"js(el => {
  el.focus();
  if (typeof el.select === 'function') {
    el.select();
  } else if (el.isContentEditable) {
    const doc = el.ownerDocument;
    const range = doc.createRange();
    range.selectNodeContents(el);
    const selection = doc.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  } else {
    el.ownerDocument.execCommand('selectAll');
  }
  return true;
})js";

// The focus is followed into same-origin frames: a field focused inside one
// is what the user or agent means.
const std::string& select_all_focused() {
  // The text is put together on the first call and lives until the program ends, so the returned
  // reference stays valid. When nothing or just the body has the focus, the whole document is
  // selected.
  static const std::string expression = "(() => {\n  const selectAll = " + std::string(kSelectAll) + R"js(;
  let el = document.activeElement;
  while (el && el.contentDocument && el.contentDocument.activeElement) el = el.contentDocument.activeElement;
  if (!el || el === el.ownerDocument.body) {
    document.execCommand('selectAll');
    return true;
  }
  return selectAll(el);
})())js";
  return expression;
}

// The doctype is not part of outerHTML, and a document without a root element gives an empty
// string.
const std::string_view kHtml = "document.documentElement ? document.documentElement.outerHTML : ''";

// The sizes are in CSS pixels and include the scroll bars.
const std::string_view kViewport = "[innerWidth, innerHeight]";

// A frame captured right after a scroll must show the scrolled page: two
// animation frames let the wheel's scroll be laid out and painted.
const std::string_view kTwoFrames =
    "new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))";

// Turns text into a JavaScript string literal, quotes included. JSON quoting does nearly all of
// it, but JSON allows U+2028 and U+2029 to stand raw in a string, where older JavaScript takes
// them for line ends and breaks off the literal.
std::string js_string(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  std::string out;
  // This is a starting size and not a bound: each separator found turns three bytes into six
  // characters.
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (quoted.compare(i, 2, "\xE2\x80") == 0 && i + 2 < quoted.size() &&
        (quoted[i + 2] == '\xA8' || quoted[i + 2] == '\xA9')) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The loop's own step adds one more, so all three bytes of the separator are passed.
      i += 2;
      continue;
    }
    out += quoted[i];
  }
  return out;
}

// Builds a function that picks an option and tells the outcome by its text: the chosen label, an
// empty string when none fits, or kNotAList for an element without options. An exact label wins
// over an exact value, and both win over a match that ignores case, so with the labels "red" and
// "Red" the wanted text "Red" picks the second.
std::string choose_option(std::string_view wanted) {
  std::string out = "el => {\n  const wanted = ";
  // The wanted text enters as a quoted literal, so quotes or line breaks in it stay data and
  // cannot end the statement.
  out += js_string(wanted);
  out += R"js(;
  if (!el.options) return ')js";
  // This text is pasted between single quotes without escaping, so it must hold no single quote,
  // backslash or line break.
  out += kNotAList;
  // Setting value from a script fires no events, so input and change are sent by hand, bubbling,
  // for the page's own handlers to notice the choice.
  out += R"js(';
  const options = Array.from(el.options);
  const lower = wanted.toLowerCase();
  const chosen = options.find(o => o.label === wanted)
    || options.find(o => o.value === wanted)
    || options.find(o => o.label.toLowerCase() === lower || o.value.toLowerCase() === lower);
  if (!chosen) return '';
  el.value = chosen.value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
  return chosen.label;
})js";
  return out;
}

}  // namespace cdp::scripts
