import { Fragment, useEffect, useRef, type ReactNode } from "react";
import { ArchiveRestore, ArrowLeft, ChevronRight, Download, FlaskConical, Heart, Info, Keyboard, ListFilter, Palette, Rss, SlidersHorizontal, Sparkles } from "lucide-react";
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
import { useDismissOnOutsidePointer, useEscape } from "../controls/presence";
import { useDrawerNav } from "./drawerNav";

export type PageId = "general" | "accounts" | "appearance" | "rules" | "ai" | "export" | "backup" | "shortcuts" | "lab" | "about" | "thanks";

const zh = () => currentLanguage() === "zh";

interface PageEntry {
  id: PageId;
  icon: ReactNode;
  label: (t: Dict) => string;
  /** The page's own title and close label where they are not the entry's label and "Close page". */
  title?: () => string;
  closeLabel?: () => string;
}

export const PAGES: PageEntry[] = [
  { id: "general", icon: <SlidersHorizontal size={16} />, label: (t) => t.settings.hub.general },
  // The accounts panel speaks in fixed language pairs, its title and close label included.
  { id: "accounts", icon: <Rss size={16} />, label: (t) => t.settings.hub.accounts, title: () => (zh() ? "账户" : "Accounts"), closeLabel: () => (zh() ? "关闭" : "Close") },
  { id: "appearance", icon: <Palette size={16} />, label: (t) => t.settings.hub.appearance },
  { id: "rules", icon: <ListFilter size={16} />, label: (t) => t.settings.hub.rules },
  { id: "ai", icon: <Sparkles size={16} />, label: (t) => t.settings.hub.ai },
  { id: "export", icon: <Download size={16} />, label: (t) => t.settings.hub.export },
  { id: "backup", icon: <ArchiveRestore size={16} />, label: (t) => t.settings.hub.backup },
  { id: "shortcuts", icon: <Keyboard size={16} />, label: (t) => t.settings.hub.shortcuts },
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
  /** The one-pane layout: a page covers the drawer instead of standing beside it, and nothing previews. */
  fullWidth: boolean;
}) {
  const t = useTexts();
  const nav = useDrawerNav<PageId>("general", !props.fullWidth);
  const { opened, preview, shown } = nav;
  const drawer = useInert<HTMLDivElement>(!props.open);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;

  useEffect(() => {
    if (props.open) nav.openWith(props.initialPage);
    else nav.reset();
    // The navigation's functions keep their identity; only the drawer's state drives this.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open, props.initialPage]);
  const openedNow = useRef(opened);
  openedNow.current = opened;
  useEscape(props.open, () => {
    if (openedNow.current) nav.closePage();
    else onClose.current();
  });
  // The panes behind the drawer take no pointer events while it is open, so a press there reaches the document
  // only: it is taken in the capture phase, before anything else sees it.
  useDismissOnOutsidePointer(props.open, drawer, () => onClose.current());

  const pageRef = useInert<HTMLDivElement>(!opened);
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
  const panelTransform = props.fullWidth
    ? opened ? "translateX(0)" : "translateX(100%)"
    : opened ? "translateX(0)" : preview ? "translateX(calc(-100% + 120px))" : "translateX(calc(-100% - 40px))";
  return (
    <div
      ref={drawer}
      aria-hidden={!props.open}
      className={`settings-overlay absolute bottom-[49px] left-0 top-0 z-[70] transition-transform duration-200 ease-out ${props.fullWidth ? "overflow-hidden" : ""}`}
      style={{
        width: props.width,
        transform: props.open ? "translateX(0)" : "translateX(calc(-100% - 48px))",
        pointerEvents: props.open ? undefined : "none",
      }}
    >
      <div
        ref={pageRef}
        aria-hidden={!opened}
        className={`settings-subpage absolute overflow-hidden border border-line bg-panel ${props.fullWidth ? "inset-0" : "bottom-2 top-2 rounded-r-2xl"} ${opened || preview ? "shadow-on" : ""} ${props.open || !props.fullWidth ? "transition-transform duration-200 ease-out" : "invisible"}`}
        style={{
          left: props.fullWidth ? 0 : "100%",
          width: props.fullWidth ? "100%" : `min(460px, calc(100vw / var(--uiscale, 1) - ${props.width}px - 3rem))`,
          transform: panelTransform,
          pointerEvents: opened ? undefined : "none",
          zIndex: props.fullWidth ? 2 : 0,
        }}
      >
        <SettingsPageFrame
          title={current.title?.() ?? current.label(t)}
          icon={current.icon}
          closeLabel={current.closeLabel?.() ?? t.settings.hub.closePage}
          onClose={nav.closePage}
        >
          <Fragment key={nav.showing}>{page(shown)}</Fragment>
        </SettingsPageFrame>
      </div>
      <nav
        aria-label={t.settings.title}
        className="relative z-[1] flex h-full flex-col rounded-r-2xl border border-l-0 border-line bg-pane-side"
      >
        <div className="flex h-14 items-center gap-2 border-b border-line px-3">
          <button type="button" onClick={props.onClose} aria-label={t.settings.hub.back} title={t.settings.hub.back} className="rounded-lg p-1.5 text-muted hover:bg-accent-soft hover:text-accent">
            <ArrowLeft size={16} />
          </button>
          <h2 className="text-base font-semibold">{t.settings.title}</h2>
        </div>
        <ul className="flex flex-col gap-0.5 overflow-y-auto p-2" onMouseLeave={nav.leave}>
          {PAGES.map((p) => {
            const isOpen = opened === p.id;
            return (
              <li key={p.id}>
                <button
                  type="button"
                  aria-expanded={isOpen}
                  onClick={() => nav.click(p.id)}
                  onMouseEnter={() => nav.hover(p.id)}
                  className={`flex h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-sm transition-colors hover:bg-accent-soft/70 ${isOpen ? "bg-accent-soft font-semibold text-ink" : "text-ink"}`}
                >
                  <span className={isOpen ? "text-accent" : "text-muted"}>{p.icon}</span>
                  <span className="min-w-0 flex-1 truncate">{p.label(t)}</span>
                  <ChevronRight size={14} aria-hidden="true" className={`shrink-0 text-muted transition-opacity ${isOpen || preview === p.id ? "opacity-70" : "opacity-0"}`} />
                </button>
              </li>
            );
          })}
        </ul>
      </nav>
    </div>
  );
}
