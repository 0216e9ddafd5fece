/**
 * Asks again `ms` after each answer arrives, never while one is still out: a slow service is asked less often
 * instead of being queued up. A failed ask counts as an answer and is passed over. The returned function stops the
 * polling; an answer that arrives after it is dropped.
 */
export function pollAfterAnswers<T>(ask: () => Promise<T>, take: (answer: T) => void, ms: number): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = () => {
    timer = setTimeout(() => {
      ask()
        .then((answer) => !stopped && take(answer), () => {})
        .finally(() => !stopped && next());
    }, ms);
  };
  next();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
