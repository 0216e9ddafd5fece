import { Maximize2, Minimize2, Minus, Square, X } from "lucide-react";
import { currentWindow } from "../api/shell";
import { ShellCommands } from "../api/native";
import { toggleFullscreen, useFullscreen } from "./fullscreen";

export function TitleBar() {
  const full = useFullscreen();
  const btn = "flex h-9 w-11 items-center justify-center text-muted transition-colors hover:bg-ink/5 hover:text-ink";
  return (
    <div className="relative z-[60] flex h-9 shrink-0 items-stretch">
      <div
        data-drag-region=""
        className="absolute inset-0"
        onMouseDown={(e) => {
          if (e.button === 0 && e.detail === 1) currentWindow.startDragging().catch(() => {});
        }}
        onDoubleClick={() => currentWindow.toggleMaximizeFromTitleBar().catch(() => {})}
      />
      <button
        type="button"
        aria-label="Fullscreen (F11)"
        title="Fullscreen (F11)"
        className={`${btn} relative ml-1 w-9 rounded-md`}
        onClick={() => void toggleFullscreen()}
      >
        {full ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
      </button>
      <div className="flex-1" />
      <div className="relative flex">
        <button
          type="button"
          aria-label="Minimize"
          title="Minimize"
          className={btn}
          onClick={() => ShellCommands.minimizeWindow().catch(() => currentWindow.minimize().catch(() => {}))}
        >
          <Minus size={15} />
        </button>
        <button type="button" aria-label="Maximize" title="Maximize" className={btn} onClick={() => currentWindow.toggleMaximize().catch(() => {})}>
          <Square size={12} />
        </button>
        <button
          type="button"
          aria-label="Close"
          title="Close"
          className="flex h-9 w-11 items-center justify-center text-muted transition-colors hover:bg-red-500 hover:text-white"
          onClick={() => currentWindow.close().catch(() => {})}
        >
          <X size={16} />
        </button>
      </div>
    </div>
  );
}
