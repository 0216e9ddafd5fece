import { useEffect, useRef } from "react";

/**
 * A ref for a region that stays mounted while hidden (slid out, folded to no height): while `hidden`, it is
 * inert, so Tab never lands on a control that cannot be seen and screen readers skip it.
 */
export function useInert<T extends HTMLElement>(hidden: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (hidden) el.setAttribute("inert", "");
    else el.removeAttribute("inert");
  }, [hidden]);
  return ref;
}
