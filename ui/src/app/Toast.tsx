import { useCallback, useEffect, useRef, useState } from "react";

/** One transient status line; every `notify` replaces it and restarts its 4 s. */
export function useToast() {
  const [text, setText] = useState<string | null>(null);
  const [serial, setSerial] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const notify = useCallback((t: string) => {
    setText(t);
    setSerial((s) => s + 1);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setText(null), 4000);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { text, serial, notify };
}

export function Toast({ text, serial }: { text: string | null; serial: number }) {
  return (
    <div role="status" aria-live="polite" className="pointer-events-none fixed inset-x-0 bottom-5 z-[1100] flex justify-center">
      {text ? (
        <div
          key={serial}
          className="toast-line pointer-events-auto absolute bottom-0 left-1/2 max-w-[min(560px,calc(100vw/var(--uiscale,1)-32px))] -translate-x-1/2 rounded-xl border border-line bg-panel/95 px-4 py-2.5 text-sm text-ink shadow-xl backdrop-blur-sm [overflow-wrap:anywhere] whitespace-pre-wrap"
        >
          {text}
        </div>
      ) : null}
    </div>
  );
}
