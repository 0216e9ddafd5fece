/**
 * The layers that Escape closes (dialogs, popovers, floating windows, the image viewer), newest on top. One
 * Escape closes the top layer alone and is then spent: the event's default is prevented, so that the root's own
 * Escape (closing the article, leaving focus mode) waits for the next press.
 *
 * The one listener sits on the document, in the bubble phase: a control that handles Escape itself (an open
 * dropdown list) stops the event before it gets here, and the root listens on the window, after it.
 */
const layers: { close: () => void }[] = [];
let listening = false;

function onKey(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented || layers.length === 0) return;
  e.preventDefault();
  layers[layers.length - 1].close();
}

/** Puts a layer on top; the answer takes it off again, wherever it is in the stack by then. */
export function pushEscapeLayer(close: () => void): () => void {
  const layer = { close };
  layers.push(layer);
  if (!listening) {
    document.addEventListener("keydown", onKey);
    listening = true;
  }
  return () => {
    const i = layers.indexOf(layer);
    if (i >= 0) layers.splice(i, 1);
  };
}

