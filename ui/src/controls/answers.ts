import { useEffect, useRef, useState } from "react";

/**
 * Checks for the answers of a view that shows one thing at a time: an article, a list's scope, a dialog's range.
 * A check holds while the view still shows what it was asked about and no later ask was made, so an answer for
 * a view that has moved on, or one overtaken by a newer ask, is dropped rather than painted over what is shown.
 */
export class Answers<K = null> {
  private seq = 0;
  private view = 0;
  private shown: K | undefined;

  /** The view now shows `key`: answers asked about anything else, or before it came back, no longer count. */
  show(key: K): void {
    if (Object.is(this.shown, key)) return;
    this.shown = key;
    this.view++;
  }

  /**
   * A check for an answer about `key`, by default what the view shows now. An ask about something no longer shown
   * never counts, and it leaves the shown thing's own ask standing.
   */
  ask(key: K = this.shown as K): () => boolean {
    if (!Object.is(this.shown, key)) return () => false;
    const mine = ++this.seq;
    const view = this.view;
    return () => mine === this.seq && view === this.view && Object.is(this.shown, key);
  }

  /** A check that the view still shows `key` as it does now, whatever was asked since: for the end of an action. */
  stays(key: K = this.shown as K): () => boolean {
    const view = this.view;
    return () => view === this.view && Object.is(this.shown, key);
  }

  /** No answer asked for so far counts any more. */
  drop(): void {
    this.seq++;
  }
}

/** The answers of a component's view of `key`, which follows each render. */
export function useAnswers<K>(key: K): Answers<K> {
  const [answers] = useState(() => new Answers<K>());
  answers.show(key);
  return answers;
}

/**
 * A check that the component is still mounted, for the end of an action that closes the component's own view (a
 * popup, a dialog's form): once that view is gone, closed or opened anew for something else, the end leaves alone
 * whatever stands there now instead of closing it with what was typed in it.
 */
export function useMounted(): () => boolean {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const [check] = useState(() => () => mounted.current);
  return check;
}
