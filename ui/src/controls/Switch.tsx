export function Switch({ on, onChange, label, disabled }: { on: boolean; onChange: (v: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
      className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors duration-200 disabled:opacity-50 ${on ? "bg-accent" : "bg-line"}`}
    >
      <span
        className={`absolute left-0.5 h-4 w-4 rounded-full bg-white shadow transition-transform duration-200 ${on ? "translate-x-4" : "translate-x-0"}`}
      />
    </button>
  );
}

/** The look of a switch without its control, for a row that is itself the control (a menu item). */
export function SwitchLook({ on }: { on: boolean }) {
  return (
    <span aria-hidden="true" className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full ${on ? "bg-accent" : "bg-line"}`}>
      <span className={`absolute left-0.5 h-4 w-4 rounded-full bg-white shadow ${on ? "translate-x-4" : ""}`} />
    </span>
  );
}
