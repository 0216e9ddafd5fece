import { useEffect, useRef, useState, type ReactNode } from "react";
import { ArchiveRestore, ArrowLeft, Download, FlaskConical, Heart, Info, Keyboard, ListFilter, Palette, SlidersHorizontal, Sparkles, Users } from "lucide-react";
import { currentLanguage, useTexts, type Dict } from "../i18n";
import type { Theme } from "../prefs/theme";
import type { ShortcutMap } from "../prefs/shortcuts";
import { SettingsPageFrame } from "./frame";
import { GeneralPage } from "./GeneralPage";
import { ShortcutsPage } from "./ShortcutsPage";
import { AppearancePage } from "./AppearancePage";
import { RulesPage } from "./RulesPage";
import { AboutPage, ThanksPage } from "./AboutPages";
import { BackupPage } from "../backup/BackupPage";
import { ExportPage } from "../backup/ExportPage";
import { LabPanel } from "../integrations/LabPanel";
import { AiPage } from "./AiPage";
import { AccountsPage } from "../accounts/AccountsPage";
import { useInert } from "../controls/inert";

export type PageId = "general" | "accounts" | "ai" | "appearance" | "rules" | "shortcuts" | "export" | "backup" | "lab" | "about" | "thanks";

const PAGES: { id: PageId; icon: ReactNode; label: (t: Dict) => string }[] = [
  { id: "general", icon: <SlidersHorizontal size={16} />, label: (t) => t.settings.hub.general },
  // The accounts panel speaks in fixed language pairs, its title included.
  { id: "accounts", icon: <Users size={16} />, label: () => (currentLanguage() === "zh" ? "账户" : "Accounts") },
  { id: "ai", icon: <Sparkles size={16} />, label: (t) => t.settings.hub.ai },
  { id: "appearance", icon: <Palette size={16} />, label: (t) => t.settings.hub.appearance },
  { id: "rules", icon: <ListFilter size={16} />, label: (t) => t.settings.hub.rules },
  { id: "shortcuts", icon: <Keyboard size={16} />, label: (t) => t.settings.hub.shortcuts },
  { id: "export", icon: <Download size={16} />, label: (t) => t.settings.hub.export },
  { id: "backup", icon: <ArchiveRestore size={16} />, label: (t) => t.settings.hub.backup },
  { id: "lab", icon: <FlaskConical size={16} />, label: (t) => t.settings.hub.lab },
  { id: "about", icon: <Info size={16} />, label: (t) => t.settings.hub.about },
  { id: "thanks", icon: <Heart size={16} />, label: (t) => t.settings.hub.thanks },
];

export function SettingsDrawer(props: {
  open: boolean;
  width: number;
  theme: Theme;
  notify: (t: string) => void;
  onClose: () => void;
  initialPage: PageId | null;
  onShortcutsChanged: (m: ShortcutMap) => void;
  onArticlesChanged: () => void;
  onAccountsChanged: () => void;
  fullWidth: boolean;
}) {
  const t = useTexts();
  const [opened, setOpened] = useState<PageId | null>(null);
  const [preview, setPreview] = useState<PageId | null>(null);
  const [shown, setShown] = useState<PageId>("general");
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => {
    if (props.open) setOpened(props.initialPage);
    else {
      setOpened(null);
      setPreview(null);
    }
  }, [props.open, props.initialPage]);
  useEffect(() => {
    const id = opened ?? preview;
    if (id) setShown(id);
  }, [opened, preview]);
  useEffect(() => {
    if (!props.open) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (opened) setOpened(null);
      else props.onClose();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [props.open, opened, props]);

  const visible = opened ?? preview;
  const drawerRef = useInert<HTMLDivElement>(!props.open);
  const pageRef = useInert<HTMLDivElement>(!visible);
  const panelW = props.fullWidth ? props.width : Math.min(460, window.innerWidth - props.width - 48);
  const page = (id: PageId) => {
    switch (id) {
      case "general":
        return <GeneralPage notify={props.notify} />;
      case "accounts":
        return <AccountsPage notify={props.notify} onAccountsChanged={props.onAccountsChanged} />;
      case "ai":
        return <AiPage notify={props.notify} />;
      case "appearance":
        return <AppearancePage notify={props.notify} onArticlesChanged={props.onArticlesChanged} />;
      case "rules":
        return <RulesPage notify={props.notify} />;
      case "shortcuts":
        return <ShortcutsPage onShortcutsChanged={props.onShortcutsChanged} />;
      case "export":
        return <ExportPage notify={props.notify} />;
      case "backup":
        return <BackupPage notify={props.notify} />;
      case "lab":
        return <LabPanel notify={props.notify} />;
      case "about":
        return <AboutPage theme={props.theme} />;
      case "thanks":
        return <ThanksPage />;
    }
  };
  const current = PAGES.find((p) => p.id === shown)!;
  return (
    <div ref={drawerRef} aria-hidden={!props.open} className="pointer-events-none absolute bottom-[49px] left-0 top-0 z-[70]">
      <div
        ref={pageRef}
        className={`settings-subpage pointer-events-auto absolute top-0 h-full overflow-hidden rounded-r-2xl border border-line bg-panel transition-transform duration-200 ease-out ${visible ? "shadow-on" : ""}`}
        style={{
          left: props.fullWidth ? 0 : props.width,
          width: panelW,
          transform: props.open && visible ? (opened || props.fullWidth ? "translateX(0)" : `translateX(${120 - panelW}px)`) : `translateX(${-panelW - props.width - 40}px)`,
          zIndex: props.fullWidth ? 2 : 0,
        }}
        onMouseEnter={() => clearTimeout(timer.current)}
      >
        <SettingsPageFrame title={current.label(t)} onClose={() => { setOpened(null); setPreview(null); }}>
          {page(shown)}
        </SettingsPageFrame>
      </div>
      <nav
        aria-label={t.settings.title}
        className="settings-overlay pointer-events-auto absolute left-0 top-0 z-[1] flex h-full flex-col rounded-r-2xl border border-l-0 border-line bg-pane-side transition-transform duration-200 ease-out"
        style={{ width: props.width, transform: props.open ? "translateX(0)" : `translateX(${-props.width - 48}px)` }}
      >
        <div className="flex h-14 items-center gap-2 border-b border-line px-3">
          <button type="button" onClick={props.onClose} aria-label={t.settings.hub.back} title={t.settings.hub.back} className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent">
            <ArrowLeft size={16} />
          </button>
          <h2 className="text-base font-semibold">{t.settings.title}</h2>
        </div>
        <ul className="flex flex-col gap-0.5 p-2">
          {PAGES.map((p) => (
            <li key={p.id}>
              <button
                type="button"
                aria-current={opened === p.id || undefined}
                onClick={() => setOpened(opened === p.id ? null : p.id)}
                onMouseEnter={() => {
                  clearTimeout(timer.current);
                  if (opened) return;
                  timer.current = setTimeout(() => setPreview(p.id), preview ? 200 : 0);
                }}
                onMouseLeave={() => {
                  clearTimeout(timer.current);
                  timer.current = setTimeout(() => setPreview(null), 200);
                }}
                className={`flex h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-sm transition-colors hover:bg-accent-soft/70 ${opened === p.id ? "bg-accent-soft font-semibold text-accent" : "text-ink"}`}
              >
                <span className={opened === p.id ? "text-accent" : "text-muted"}>{p.icon}</span>
                {p.label(t)}
              </button>
            </li>
          ))}
        </ul>
      </nav>
    </div>
  );
}
