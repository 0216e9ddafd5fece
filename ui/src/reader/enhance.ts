import { originalMediaUrl } from "../api/urls";
import { openUrl } from "../api/shell";
import { currentLanguage } from "../i18n";
import { el, ICONS } from "./bodyDom";

const MEDIA_TEXTS = {
  zh: {
    audio: "播客 / 音频", video: "视频", play: "播放", pause: "暂停", back: "后退 15 秒", next: "前进 30 秒",
    progress: "播放进度", speed: "播放速度", volume: "音量", mute: "静音", unmute: "取消静音", fullscreen: "全屏播放",
    external: "外部播放", error: "暂时无法播放，可尝试外部播放。", loadYoutube: "点击加载视频",
    youtubeHint: "播放时连接 YouTube", watchYoutube: "在 YouTube 观看",
  },
  en: {
    audio: "PODCAST / AUDIO", video: "VIDEO", play: "Play", pause: "Pause", back: "Back 15 seconds", next: "Forward 30 seconds",
    progress: "Playback position", speed: "Playback speed", volume: "Volume", mute: "Mute", unmute: "Unmute", fullscreen: "Fullscreen",
    external: "Open externally", error: "Unable to play. Try opening externally.", loadYoutube: "Load video",
    youtubeHint: "Connects to YouTube when played", watchYoutube: "Watch on YouTube",
  },
};
const mediaTexts = () => MEDIA_TEXTS[currentLanguage() === "zh" ? "zh" : "en"];


export function formatMediaTime(s: number): string {
  if (!Number.isFinite(s) || s < 0) return "--:--";
  const t = Math.floor(s);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = String(t % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}


// Players of elements that left the document (another article opened) are paused.
const registry = new Set<HTMLMediaElement>();
let observer: MutationObserver | null = null;
function register(m: HTMLMediaElement) {
  registry.add(m);
  if (observer) return;
  observer = new MutationObserver(() => {
    for (const e of [...registry]) {
      if (!e.isConnected) {
        e.pause();
        registry.delete(e);
      }
    }
    if (registry.size === 0) {
      observer?.disconnect();
      observer = null;
    }
  });
  observer.observe(document.documentElement, { childList: true, subtree: true });
}

/** Media never plays from the image scheme: point every source at its web address. */
function useOriginalSources(m: HTMLMediaElement) {
  const fix = (node: Element) => {
    const src = node.getAttribute("src");
    if (!src) return;
    const orig = originalMediaUrl(src);
    if (orig && orig !== src) node.setAttribute("src", orig);
  };
  fix(m);
  m.querySelectorAll("source").forEach(fix);
}

function mediaPlayer(m: HTMLMediaElement) {
  if (m.dataset.qmMedia === "1") return;
  useOriginalSources(m);
  if (m.autoplay && m.muted && m.loop) return;
  const tx = mediaTexts();
  const isVideo = m instanceof HTMLVideoElement;
  const section = el("section", `qm-media-player ${isVideo ? "qm-video-player" : "qm-audio-player"}`);
  section.setAttribute("aria-label", isVideo ? tx.video : tx.audio);
  const heading = el("div", "qm-media-heading");
  const art = el("div", "qm-media-artwork", ICONS.wave);
  const caption = el("div", "qm-media-caption");
  const kind = el("span", "qm-media-kind");
  kind.textContent = isVideo ? tx.video : tx.audio;
  const title = el("strong");
  title.textContent = m.getAttribute("title") || m.closest("article")?.querySelector("h1")?.textContent || kind.textContent;
  caption.append(kind, title);
  heading.append(art, caption);
  const controls = el("div", "qm-media-controls");
  const play = el("button", "qm-media-play", ICONS.play);
  play.type = "button";
  const back = el("button", "qm-media-button");
  back.type = "button";
  back.textContent = "−15";
  back.setAttribute("aria-label", tx.back);
  back.title = tx.back;
  const fwd = el("button", "qm-media-button");
  fwd.type = "button";
  fwd.textContent = "+30";
  fwd.setAttribute("aria-label", tx.next);
  fwd.title = tx.next;
  const timeline = el("div", "qm-media-timeline");
  const seek = el("input", "qm-media-seek");
  seek.type = "range";
  seek.min = "0";
  seek.max = "1000";
  seek.value = "0";
  seek.disabled = true;
  seek.setAttribute("aria-label", tx.progress);
  const time = el("div", "qm-media-time");
  timeline.append(seek, time);
  const options = el("div", "qm-media-options");
  const speed = el("select", "qm-media-speed");
  speed.setAttribute("aria-label", tx.speed);
  for (const r of [0.75, 1, 1.25, 1.5, 2]) {
    const o = el("option");
    o.value = String(r);
    o.textContent = `${r}×`;
    if (r === 1) o.selected = true;
    speed.append(o);
  }
  const mute = el("button", "qm-media-button", ICONS.vol);
  mute.type = "button";
  const volume = el("input", "qm-media-volume");
  volume.type = "range";
  volume.min = "0";
  volume.max = "1";
  volume.step = "0.05";
  volume.setAttribute("aria-label", tx.volume);
  const ext = el("button", "qm-media-button", ICONS.ext);
  ext.type = "button";
  ext.setAttribute("aria-label", tx.external);
  ext.title = tx.external;
  const externalUrl = originalMediaUrl(m.getAttribute("src") || m.querySelector("source")?.getAttribute("src"));
  if (!externalUrl) ext.hidden = true;
  options.append(speed, mute, volume, ext);
  if (isVideo && (section.requestFullscreen || (m as HTMLVideoElement & { webkitEnterFullscreen?: () => void }).webkitEnterFullscreen)) {
    const full = el("button", "qm-media-button", ICONS.full);
    full.type = "button";
    full.setAttribute("aria-label", tx.fullscreen);
    full.title = tx.fullscreen;
    full.onclick = () => {
      if (section.requestFullscreen) section.requestFullscreen().catch(() => (m.controls = true));
      else (m as HTMLVideoElement & { webkitEnterFullscreen?: () => void }).webkitEnterFullscreen?.();
    };
    options.append(full);
  }
  controls.append(play, back, fwd, timeline, options);
  const status = el("div", "qm-media-error");
  status.setAttribute("role", "status");
  status.hidden = true;
  status.textContent = tx.error;
  m.replaceWith(section);
  section.append(heading, m, controls, status);
  m.controls = false;
  m.autoplay = false;
  m.preload = "none";
  m.dataset.qmMedia = "1";
  if (isVideo) m.setAttribute("playsinline", "");
  else m.hidden = true;

  const refresh = () => {
    const playing = !m.paused && !m.ended;
    play.innerHTML = playing ? ICONS.pause : ICONS.play;
    play.setAttribute("aria-label", playing ? tx.pause : tx.play);
    play.title = playing ? tx.pause : tx.play;
    section.classList.toggle("is-playing", playing);
    time.textContent = `${formatMediaTime(m.currentTime)} / ${formatMediaTime(m.duration)}`;
    const d = m.duration;
    if (Number.isFinite(d) && d > 0) {
      seek.disabled = false;
      seek.value = String(Math.round((m.currentTime / d) * 1000));
    } else {
      seek.disabled = true;
      seek.value = "0";
    }
    seek.style.setProperty("--qm-progress", `${Number(seek.value) / 10}%`);
  };
  const refreshVolume = () => {
    mute.innerHTML = m.muted ? ICONS.muted : ICONS.vol;
    mute.setAttribute("aria-label", m.muted ? tx.unmute : tx.mute);
    mute.title = m.muted ? tx.unmute : tx.mute;
    mute.setAttribute("aria-pressed", String(m.muted));
    volume.value = String(m.muted ? 0 : m.volume);
  };
  for (const ev of ["play", "pause", "ended", "timeupdate", "loadedmetadata", "durationchange"]) m.addEventListener(ev, refresh);
  m.addEventListener("volumechange", refreshVolume);
  m.addEventListener("error", () => (status.hidden = false));
  play.onclick = () => {
    if (m.paused) {
      status.hidden = true;
      for (const other of registry) if (other !== m) other.pause();
      m.play().catch((err: unknown) => {
        if (!(err instanceof DOMException && err.name === "AbortError")) status.hidden = false;
      });
    } else m.pause();
  };
  back.onclick = () => (m.currentTime = Math.max(0, m.currentTime - 15));
  fwd.onclick = () => {
    if (Number.isFinite(m.duration)) m.currentTime = Math.min(m.duration, m.currentTime + 30);
  };
  seek.oninput = () => {
    if (Number.isFinite(m.duration)) m.currentTime = (Number(seek.value) / 1000) * m.duration;
    seek.style.setProperty("--qm-progress", `${Number(seek.value) / 10}%`);
  };
  speed.onchange = () => (m.playbackRate = Number(speed.value));
  mute.onclick = () => (m.muted = !m.muted);
  volume.oninput = () => {
    m.volume = Number(volume.value);
    m.muted = m.volume === 0;
  };
  ext.onclick = () => {
    if (externalUrl) openUrl(externalUrl).catch(() => (status.hidden = false));
  };
  refresh();
  refreshVolume();
  register(m);
}

const YT_ID = /^[A-Za-z0-9_-]{11}$/;

function videoCard(a: HTMLAnchorElement) {
  const id = a.dataset.qmYoutube ?? "";
  if (!YT_ID.test(id) || a.getAttribute("href") !== `https://www.youtube.com/watch?v=${id}`) return;
  const tx = mediaTexts();
  const card = el("section", "qm-youtube-card");
  const preview = el("div", "qm-youtube-preview");
  const load = el("button", "qm-youtube-load", ICONS.play);
  load.type = "button";
  load.title = tx.loadYoutube;
  load.setAttribute("aria-label", tx.loadYoutube);
  const word = el("div", "qm-youtube-title");
  word.textContent = "YouTube";
  const hint = el("div", "qm-youtube-hint");
  hint.textContent = tx.loadYoutube;
  preview.append(load, word, hint);
  const footer = el("div", "qm-youtube-footer");
  const fh = el("span");
  fh.textContent = tx.youtubeHint;
  const watch = el("button");
  watch.type = "button";
  watch.textContent = tx.watchYoutube;
  watch.style.cssText = "border:0;background:none;color:var(--accent);cursor:pointer;font:inherit";
  const href = a.href;
  watch.onclick = () => void openUrl(href).catch(() => {});
  footer.append(fh, watch);
  card.append(preview, footer);
  a.replaceWith(card);
  load.onclick = () => {
    const frame = el("iframe");
    frame.title = "YouTube";
    frame.src = `https://www.youtube-nocookie.com/embed/${id}?autoplay=1&playsinline=1&rel=0`;
    frame.allow = "autoplay; encrypted-media; fullscreen; picture-in-picture";
    frame.allowFullscreen = true;
    frame.referrerPolicy = "strict-origin-when-cross-origin";
    preview.replaceChildren(frame);
  };
}

// Highlighting and maths typesetting are the largest parts of the interface's script and most articles need
// neither, so each is loaded the first time an article has something for it. Once loaded, it runs at once; one
// that fails to load is asked for again the next time.
class LazyPart<T> {
  loaded: T | null = null;
  private loading: Promise<T> | null = null;
  constructor(private readonly importer: () => Promise<T>) {}

  load(): Promise<T> {
    this.loading ??= this.importer()
      .then((m) => (this.loaded = m))
      .catch((err: unknown) => {
        this.loading = null;
        throw err;
      });
    return this.loading;
  }
}

const codePart = new LazyPart(() => import("./codeBlocks"));
const mathsPart = new LazyPart(() => import("./maths"));

/** Whether the text holds an opening delimiter that the maths pass looks for. */
export function mayHaveMaths(text: string): boolean {
  return text.includes("$") || text.includes("\\[") || text.includes("\\(");
}

function pendingCode(body: HTMLElement): boolean {
  return [...body.querySelectorAll<HTMLPreElement>("pre:not([data-cb-enhanced])")].some((pre) => !!pre.textContent?.trim());
}

/** Whether a table laid out as one overflows the box it stands in. */
function overflowsItsBox(table: HTMLElement): boolean {
  const box = table.parentElement;
  return !!box && table.offsetWidth > box.clientWidth + 1;
}

function fitTables(body: HTMLElement): void {
  const tables = [...body.querySelectorAll("table")];
  for (const t of tables) t.classList.remove("qm-wide-table");
  const wide = tables.filter(overflowsItsBox);
  for (const t of wide) t.classList.add("qm-wide-table");
}

const tableWatchers = new WeakMap<HTMLElement, { width: number }>();

/**
 * Gives the tables that are wider than the column the class that lets them scroll sideways, and takes it from those
 * that fit; again whenever the body's width changes. The body's elements stay as they are, so marks keep their places.
 */
function watchTableWidths(body: HTMLElement): void {
  if (!body.querySelector("table")) return;
  const known = tableWatchers.get(body);
  if (known) {
    known.width = body.clientWidth;
    fitTables(body);
    return;
  }
  if (typeof ResizeObserver === "undefined") return;
  const state = { width: -1 };
  const watcher = new ResizeObserver(() => {
    if (!body.isConnected) {
      watcher.disconnect();
      tableWatchers.delete(body);
    } else if (body.clientWidth !== state.width) {
      state.width = body.clientWidth;
      fitTables(body);
    }
  });
  tableWatchers.set(body, state);
  watcher.observe(body);
}

/**
 * Rewrites the body in place: video cards, media players, code blocks and typeset maths. Answers a promise when
 * code or maths waited for their part of the interface to load, settled once the body is complete (a part that
 * fails to load leaves its text as it was); otherwise nothing, the body being complete on return.
 */
export function enhanceArticleBody(body: HTMLElement, texts: { copy: string }): Promise<void> | void {
  body.querySelectorAll<HTMLAnchorElement>("a[data-qm-youtube]").forEach(videoCard);
  body.querySelectorAll<HTMLMediaElement>("audio, video").forEach(mediaPlayer);
  watchTableWidths(body);
  const code = pendingCode(body);
  const maths = mayHaveMaths(body.textContent ?? "");
  const finish = () => {
    if (code) codePart.loaded?.enhanceCodeBlocks(body, texts.copy);
    if (maths) mathsPart.loaded?.typesetMaths(body);
  };
  if ((!code || codePart.loaded) && (!maths || mathsPart.loaded)) {
    finish();
    return;
  }
  const waits: Promise<unknown>[] = [];
  if (code && !codePart.loaded) waits.push(codePart.load());
  if (maths && !mathsPart.loaded) waits.push(mathsPart.load());
  return Promise.allSettled(waits).then(() => {
    if (body.isConnected) finish();
  });
}
