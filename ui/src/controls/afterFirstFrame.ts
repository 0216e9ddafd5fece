import { useEffect, useState } from "react";

/**
 * Runs `fn` once the next frame has been drawn: a task queued from that frame's animation callback runs after it.
 * Answers the function that calls it off.
 */
export function afterNextFrameDrawn(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * False until the frame that shows the first render has been drawn, then true for good. For parts of the window
 * that are not on screen at first, so that they stay out of the first layout and paint.
 */
export function useAfterFirstFrame(): boolean {
  const [after, setAfter] = useState(false);
  useEffect(() => afterNextFrameDrawn(() => setAfter(true)), []);
  return after;
}
