import { useEffect, useRef, useState, type ReactNode } from "react";

// A library of hundreds of feeds would cost its whole list in the first render and layout, though a screen shows
// a few dozen. Rows are made as the list scrolls towards them; a spacer of the height that the rest would take
// keeps the scroll range about right. Made rows stay, so a scrolled list stays as it was.
const FIRST = 40;
const STEP = 80;
const PITCH = 28;

export function LazyRows<T>({ items, render }: { items: T[]; render: (item: T) => ReactNode }) {
  const [shown, setShown] = useState(FIRST);
  const rest = useRef<HTMLDivElement>(null);
  const count = Math.min(shown, items.length);
  const more = count < items.length;
  useEffect(() => {
    const spacer = rest.current;
    if (!more || !spacer) return;
    // Observing again after each step answers at once while the spacer is still near the view.
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setShown((n) => n + STEP), {
      root: spacer.closest("nav"),
      rootMargin: "600px 0px",
    });
    io.observe(spacer);
    return () => io.disconnect();
  }, [count, more]);
  return (
    <>
      {items.slice(0, count).map(render)}
      {more ? <div ref={rest} aria-hidden="true" style={{ height: (items.length - count) * PITCH }} /> : null}
    </>
  );
}
