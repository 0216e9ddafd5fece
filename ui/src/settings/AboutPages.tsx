import { useEffect, useState } from "react";
import { ExternalLink, Mail } from "lucide-react";
import { appVersion, openUrl } from "../api/shell";
import { Logo } from "../brand/Logo";
import { useTexts } from "../i18n";
import type { Theme } from "../prefs/theme";
import { SectionHeading } from "./frame";
import { ReleaseCheckButton, ReleaseCheckResult } from "../updates/ReleaseCheck";
import { UiUpdateSection } from "../updates/UiUpdateSection";
import { useReleaseCheck } from "../updates/useReleaseCheck";
import { formatBuildVersion, interfaceVersion } from "../updates/updates";
import { uiUpdateCommands } from "../api/groups";
import type { ProjectLinks } from "../api/types";
import { errorText } from "../api/bridge";

export function AboutPage({ theme }: { theme: Theme }) {
  const t = useTexts();
  const [core, setCore] = useState<string | null>(null);
  const [links, setLinks] = useState<ProjectLinks>({ contact: null, releases: null });
  const release = useReleaseCheck();
  useEffect(() => {
    let alive = true;
    appVersion()
      .then((v) => alive && setCore(formatBuildVersion(v)))
      .catch(() => {});
    uiUpdateCommands
      .projectLinks()
      .then((l) => alive && setLinks(l))
      .catch((err) => console.warn("project links", errorText(err)));
    return () => {
      alive = false;
    };
  }, []);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-4 pt-2">
        <Logo theme={theme} size={56} />
        <div className="min-w-0">
          <div className="font-logo text-2xl font-semibold">{t.app.name}</div>
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-xs tabular-nums text-muted" title={core ? `Core ${core}` : undefined}>
              v{interfaceVersion}
            </span>
            <ReleaseCheckButton busy={release.busy} onCheck={() => void release.check()} />
          </div>
        </div>
      </div>
      <p className="text-muted">{t.settings.hub.aboutPage.intro}</p>
      <ReleaseCheckResult result={release.result} error={release.error} onRetry={() => void release.check()} releasesUrl={links.releases} />
      <UiUpdateSection />
      {links.contact ? (
        <div className="mt-2 border-t border-line pt-4">
          <SectionHeading icon={<Mail size={12} />}>{t.settings.hub.aboutPage.email}</SectionHeading>
          <button type="button" className="text-accent hover:underline [overflow-wrap:anywhere]" onClick={() => openUrl(`mailto:${links.contact}`).catch(() => {})}>
            {links.contact}
          </button>
        </div>
      ) : null}
    </div>
  );
}

export function ThanksPage() {
  const t = useTexts();
  const p = t.settings.hub.thanksPage;
  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{p.intro}</p>
      {p.items.map(([name, credit, licence, url]) => (
        <button
          key={name}
          type="button"
          className="group flex w-full flex-col gap-1 rounded-xl border border-line px-3 py-2.5 text-left hover:bg-accent-soft/40"
          onClick={() => openUrl(url).catch(() => {})}
        >
          <span className="flex w-full items-center gap-2">
            <span className="font-bold text-ink group-hover:text-accent">{name}</span>
            <span className="shrink-0 rounded-full bg-accent-soft px-2 py-0.5 text-[11px] text-accent">{licence}</span>
            <span className="flex-1" />
            <ExternalLink size={13} aria-hidden="true" className="shrink-0 text-muted group-hover:text-accent" />
          </span>
          <span className="text-xs text-muted">{credit}</span>
          <span className="w-full truncate text-[11px] text-muted/80">{url}</span>
        </button>
      ))}
      <p className="text-muted">{p.outro}</p>
    </div>
  );
}
