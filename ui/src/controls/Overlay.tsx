import { type ReactNode, useRef } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { usePresence, useEscape } from "./presence";

export function OverlayPortal({ children }: { children: ReactNode }) {
  const host = document.getElementById("root") ?? document.body;
  return createPortal(children, host);
}

export function ModalFrame(props: {
  open: boolean;
  title: string;
  icon?: ReactNode;
  onClose: () => void;
  closeLabel: string;
  children: ReactNode;
  widthClass?: string;
  footer?: ReactNode;
  /** Shown in the header between the title and the close button. */
  headerExtra?: ReactNode;
  /** Set for dialogs opened from a popover, so that clicks in them do not dismiss it. */
  keepPopover?: boolean;
  /** Blurs what lies behind the dimmed layer as well. */
  blurBackdrop?: boolean;
  /** A question that waits for an answer: the card is an alert dialog. */
  alert?: boolean;
}) {
  const { mounted, state } = usePresence(props.open);
  const card = useRef<HTMLDivElement>(null);
  useEscape(props.open, props.onClose);
  if (!mounted) return null;
  return (
    <OverlayPortal>
      <div
        className={`fixed inset-0 z-[900] flex items-center justify-center bg-black/30 p-4 transition-opacity duration-150 ${props.blurBackdrop ? "backdrop-blur-sm" : ""}`}
        style={{ opacity: state === "open" ? 1 : 0 }}
        data-popover-keep={props.keepPopover ? "" : undefined}
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) props.onClose();
        }}
      >
        <div
          ref={card}
          role={props.alert ? "alertdialog" : "dialog"}
          aria-label={props.title}
          data-state={state}
          className={`popover flex max-h-[calc(85vh/var(--uiscale,1))] w-[calc(100vw/var(--uiscale,1)-32px)] flex-col overflow-hidden rounded-2xl border border-line bg-panel text-ink shadow-2xl ${props.widthClass ?? "max-w-[440px]"}`}
        >
          <div className="flex items-center gap-2 border-b border-line px-5 py-3">
            {props.icon}
            <h2 className="flex-1 truncate text-base font-semibold">{props.title}</h2>
            {props.headerExtra}
            <button
              type="button"
              aria-label={props.closeLabel}
              title={props.closeLabel}
              onClick={props.onClose}
              className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent"
            >
              <X size={16} />
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">{props.children}</div>
          {props.footer ? <div className="border-t border-line px-5 py-3">{props.footer}</div> : null}
        </div>
      </div>
    </OverlayPortal>
  );
}
