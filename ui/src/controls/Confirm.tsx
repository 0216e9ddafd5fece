import { useEffect, useRef, useState } from "react";
import { useTexts } from "../i18n";
import { ModalFrame } from "./Overlay";

interface Question {
  message: string;
  action: string;
  answer: (yes: boolean) => void;
}

let ask: ((q: Question) => void) | null = null;

/**
 * Asks the user to confirm an action, in the interface's own dialog, language and theme; answers true when they
 * do. `action` names the action and labels the button that confirms it. Without a host on the page it answers false.
 */
export function confirmAction(message: string, action: string): Promise<boolean> {
  return new Promise((resolve) => {
    if (!ask) resolve(false);
    else ask({ message, action, answer: resolve });
  });
}

/** Shows the questions of `confirmAction`, one at a time; the root mounts it once. */
export function ConfirmHost() {
  const t = useTexts();
  const [question, setQuestion] = useState<Question | null>(null);
  const [shown, setShown] = useState<Question | null>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    ask = (q) =>
      setQuestion((current) => {
        // A second question while one is open refuses the first.
        current?.answer(false);
        return q;
      });
    return () => {
      ask = null;
    };
  }, []);
  useEffect(() => {
    if (question) setShown(question);
  }, [question]);
  useEffect(() => {
    if (question) confirmButton.current?.focus({ preventScroll: true });
  }, [question, shown]);
  const settle = (yes: boolean) => {
    setQuestion((current) => {
      current?.answer(yes);
      return null;
    });
  };
  // While a question is open, keys reach only the dialog: Escape answers no here and closes nothing beneath it,
  // and the window's shortcuts stay still. Enter, Space and Tab keep their own effect on the dialog's buttons.
  useEffect(() => {
    if (!question) return;
    const onKey = (e: KeyboardEvent) => {
      e.stopPropagation();
      if (e.key !== "Escape") return;
      e.preventDefault();
      settle(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [question]);
  const q = question ?? shown;
  return (
    <ModalFrame
      open={question !== null}
      alert
      keepPopover
      title={q?.action ?? ""}
      onClose={() => settle(false)}
      closeLabel={t.confirm.cancel}
      footer={
        <div className="flex justify-end gap-2">
          <button type="button" onClick={() => settle(false)} className="h-8 rounded-lg border border-line px-3 text-sm hover:bg-accent-soft">
            {t.confirm.cancel}
          </button>
          <button ref={confirmButton} type="button" onClick={() => settle(true)} className="h-8 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90">
            {q?.action}
          </button>
        </div>
      }
    >
      <p className="whitespace-pre-wrap text-sm [overflow-wrap:anywhere]">{q?.message}</p>
    </ModalFrame>
  );
}
