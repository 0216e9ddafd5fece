import type { ReactNode } from "react";
import { ChevronLeft, X } from "lucide-react";
import { useLayoutMode } from "../layout/layoutMode";

/** The frame of every settings page: its icon, title and close button over a body that scrolls. */
export function SettingsPageFrame(props: { title: string; icon: ReactNode; onClose: () => void; closeLabel: string; children: ReactNode }) {
  // In the one-pane layout the page covers the drawer, so closing it goes back, to the left.
  const back = useLayoutMode() === "pages";
  return (
    <div className="flex h-full flex-col">
      <div className="flex h-14 shrink-0 items-center gap-2 border-b border-line px-5">
        <span className="shrink-0 text-muted">{props.icon}</span>
        <h2 className="min-w-0 flex-1 truncate text-base font-semibold">{props.title}</h2>
        <button type="button" onClick={props.onClose} aria-label={props.closeLabel} title={props.closeLabel} className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent">
          {back ? <ChevronLeft size={16} /> : <X size={16} />}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4 text-sm">{props.children}</div>
    </div>
  );
}

export function SectionHeading({ icon, children }: { icon?: ReactNode; children: ReactNode }) {
  return (
    <h3 className="mb-2 mt-5 flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wide text-muted first:mt-0">
      {icon}
      {children}
    </h3>
  );
}

/** The head line of a section of the general page: an icon and a title. */
export function IconHeading({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <h3 className="mb-2 flex items-center gap-2 text-sm font-semibold text-ink">
      <span className="text-muted">{icon}</span>
      {children}
    </h3>
  );
}

export function Row({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3 py-2">
      <div className="min-w-0 flex-1">
        <div className="text-ink">{label}</div>
        {hint ? <div className="text-xs text-muted">{hint}</div> : null}
      </div>
      {children}
    </div>
  );
}
