// What a redraw of the same screen must not take from the user: the values
// typed or chosen in open forms, the focused control with its caret, and the
// scroll position. Controls are matched by id.
const TEXT = new Set(["text", "search", "email", "number", "time", "url", ""]);

export function capture(main) {
  const fields = [];
  for (const el of main.querySelectorAll("form [id]")) {
    if (el.tagName === "INPUT" && (el.type === "checkbox" || el.type === "radio")) fields.push([el.id, "checked", el.checked]);
    else if (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT") fields.push([el.id, "value", el.value]);
  }
  const active = document.activeElement;
  const inside = active && main.contains(active);
  // The screen's heading (where a new screen puts the focus) has no id.
  const focused = inside && active.id ? active.id : null;
  const heading = inside && active.tagName === "H1";
  let caret = null;
  try { if (focused && TEXT.has(active.type || "") && active.selectionStart != null) caret = [active.selectionStart, active.selectionEnd]; } catch { /* no caret */ }
  const scroller = document.scrollingElement || document.documentElement;
  return { fields, focused, heading, caret, hadFocus: !!inside, scroll: scroller ? scroller.scrollTop : 0 };
}

export function restore(main, kept) {
  if (!kept) return;
  // Parts of a form the user opened or closed (a reminder time): the same again.
  const had = new Set(kept.fields.map(([id]) => id));
  for (const opener of main.querySelectorAll("form [data-reveals]")) {
    if (had.has(opener.dataset.reveals)) opener.click();
  }
  for (const field of main.querySelectorAll("form [data-removed-by]")) {
    if (kept.fields.length && !had.has(field.id)) main.querySelector(`#${field.dataset.removedBy}`)?.click();
  }
  for (const [id, key, value] of kept.fields) {
    const el = main.querySelector(`form [id="${CSS.escape ? CSS.escape(id) : id}"]`);
    if (el && el[key] !== value) el[key] = value;
  }
  const h1 = kept.heading && main.querySelector("h1");
  if (h1) { h1.tabIndex = -1; h1.focus({ preventScroll: true }); }
  const target = kept.focused && document.getElementById(kept.focused);
  if (target) {
    target.focus({ preventScroll: true });
    if (kept.caret) { try { target.setSelectionRange(...kept.caret); } catch { /* not a text field */ } }
  } else if (kept.hadFocus && !h1) {
    // The focused control went away (Start became Pause): go on from the new one.
    main.querySelector("[autofocus]")?.focus({ preventScroll: true });
  }
  const scroller = document.scrollingElement || document.documentElement;
  if (scroller && scroller.scrollTop !== kept.scroll) scroller.scrollTop = kept.scroll;
}
