import { Check } from "lucide-react";

/** A one-line field with a confirm button: Enter submits, Escape cancels. */
export function InlineField(props: { value: string; onChange: (v: string) => void; placeholder: string; onSubmit: () => void; onCancel: () => void }) {
  return (
    <div className="flex items-center gap-1 px-2 py-1">
      <input
        autoFocus
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") props.onSubmit();
          if (e.key === "Escape") props.onCancel();
        }}
        placeholder={props.placeholder}
        aria-label={props.placeholder}
        className="h-7 min-w-0 flex-1 rounded-md border border-line bg-canvas px-2 text-xs outline-none focus:border-accent"
      />
      <button type="button" disabled={!props.value.trim()} onClick={props.onSubmit} aria-label={props.placeholder} className="flex h-7 w-7 items-center justify-center rounded-md bg-accent text-white disabled:opacity-40">
        <Check size={13} />
      </button>
    </div>
  );
}
