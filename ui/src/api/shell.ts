import { invoke, listen } from "./bridge";

// The shell's own operations, called on the same path as commands.

export const currentWindow = {
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  toggleMaximizeFromTitleBar: () => invoke<null>("plugin:window|internal_toggle_maximize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  minimize: () => invoke<null>("plugin:window|minimize"),
  maximize: () => invoke<null>("plugin:window|maximize"),
  unmaximize: () => invoke<null>("plugin:window|unmaximize"),
  setFullscreen: (value: boolean) => invoke<null>("plugin:window|set_fullscreen", { value }),
  isFullscreen: () => invoke<boolean>("plugin:window|is_fullscreen"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  close: () => invoke<null>("plugin:window|close"),
  onResized: (fn: () => void) => listen("window:resized", fn),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function openDialog(options: {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", {
    options: { multiple: !!options.multiple, directory: !!options.directory, title: options.title, filters: options.filters ?? [] },
  });
}

export function saveDialog(options: { defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null> {
  return invoke("plugin:dialog|save", { options: { defaultPath: options.defaultPath, filters: options.filters ?? [] } });
}

export function openUrl(url: string): Promise<null> {
  return invoke("plugin:opener|open_url", { url });
}

let knownVersion = "";

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version").then((v) => {
    if (typeof v === "string" && v.trim()) knownVersion = v.trim();
    return v;
  });
}

/** The version the last answer of `appVersion` gave, or "" before any answer. */
export function runningVersion(): string {
  return knownVersion;
}
