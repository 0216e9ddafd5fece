import { useEffect, useState } from "react";

/**
 * False until the frame that shows the first render has been drawn (a task queued from that frame's animation
 * callback runs once it is), then true for good. For parts of the window that are not on screen at first, so that
 * they stay out of the first layout and paint.
 */
export function useAfterFirstFrame(): boolean {
  const [after, setAfter] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setAfter(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return after;
}
