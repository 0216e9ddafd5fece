import { useEffect, useState } from "react";
import { appVersion, openUrl } from "../api/shell";
import { Logo } from "../brand/Logo";
import { useTexts } from "../i18n";
import type { Theme } from "../prefs/theme";
import { SectionHeading } from "./frame";
import { ReleaseCheckButton, ReleaseCheckResult } from "../updates/ReleaseCheck";
import { UiUpdateSection } from "../updates/UiUpdateSection";
import { useReleaseCheck } from "../updates/useReleaseCheck";
import { formatBuildVersion } from "../updates/updates";

export function AboutPage({ theme }: { theme: Theme }) {
  const t = useTexts();
  const [version, setVersion] = useState<string | null>(null);
  const release = useReleaseCheck();
  useEffect(() => {
    appVersion()
      .then(setVersion)
      .catch(() => setVersion(null));
  }, []);
  return (
    <div className="flex flex-col items-center gap-3 pt-4 text-center">
      <Logo theme={theme} size={72} />
      <div className="font-logo text-3xl font-semibold">{t.app.name}</div>
      <div className="flex items-center gap-2">
        {version ? <div className="text-xs tabular-nums text-muted">{formatBuildVersion(version)}</div> : null}
        <ReleaseCheckButton busy={release.busy} onCheck={() => void release.check()} />
      </div>
      <ReleaseCheckResult result={release.result} error={release.error} onRetry={() => void release.check()} />
      <p className="max-w-sm text-muted">{t.settings.hub.aboutPage.intro}</p>
      <UiUpdateSection />
    </div>
  );
}

export function ThanksPage() {
  const t = useTexts();
  const p = t.settings.hub.thanksPage;
  return (
    <div>
      <p className="mb-3 text-muted">{p.intro}</p>
      <SectionHeading>{t.settings.hub.thanks}</SectionHeading>
      <ul className="divide-y divide-line rounded-xl border border-line">
        {p.items.map(([name, role, licence, url]) => (
          <li key={name} className="flex items-center gap-3 px-3 py-2">
            <div className="min-w-0 flex-1">
              <button type="button" className="font-medium text-ink hover:text-accent" onClick={() => openUrl(url).catch(() => {})}>
                {name}
              </button>
              <div className="text-xs text-muted">{role}</div>
            </div>
            <span className="shrink-0 rounded-md bg-accent-soft px-1.5 py-0.5 text-[11px] text-accent">{licence}</span>
          </li>
        ))}
      </ul>
      <p className="mt-3 text-muted">{p.outro}</p>
    </div>
  );
}
