import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { AppRoot } from "./app/AppRoot";
import { earlyListsSettled, startEarlyLoads } from "./app/earlyLoads";
import { firstFacesLoaded } from "./app/firstFaces";
import { cachedUiStatus, restorePendingPreferences } from "./prefs/restore";
import { uiUpdateCommands } from "./api/groups";
import { currentLanguage, documentLang } from "./i18n";
import { applyTheme, storedTheme } from "./prefs/theme";
import { applyAppearance, readAppearance } from "./prefs/appearance";

/** Confirms to the native side that this interface started, so the watchdog keeps it. */
function BootConfirm() {
  useEffect(() => {
    let alive = true;
    cachedUiStatus()
      .then((s) => (alive ? uiUpdateCommands.confirmBoot(s.runningRevision) : null))
      .catch((err) => console.warn("UI startup confirmation failed", err instanceof Error ? err.message : err));
    return () => {
      alive = false;
    };
  }, []);
  return null;
}

// How long the first render waits for the start's lists and faces, so that it is laid out and painted once, with
// its rows and their text: a slow answer never holds the window empty for longer.
const EARLY_WAIT_MS = 400;

const within = (ms: number, p: Promise<unknown>) => Promise.race([p, new Promise((resolve) => setTimeout(resolve, ms))]);

async function bootstrap() {
  // The first screen's lists are asked for before anything waits on the native side; a page that reloads for
  // restored preferences only drops their answers.
  startEarlyLoads();
  try {
    if (await restorePendingPreferences()) return;
  } catch (err) {
    console.warn("Interface restore pending", err instanceof Error ? err.message : err);
  }
  applyTheme(storedTheme());
  applyAppearance(readAppearance());
  const ua = navigator.userAgent.toLowerCase();
  if (ua.includes("linux") && !/android|iphone|ipad|mobile/.test(ua)) document.documentElement.classList.add("platform-linux");
  document.documentElement.lang = documentLang(currentLanguage());
  const root = document.getElementById("root");
  if (!root) return;
  await within(EARLY_WAIT_MS, Promise.all([earlyListsSettled(), firstFacesLoaded()]));
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
      <BootConfirm />
    </StrictMode>,
  );
}

void bootstrap();
