import hljs from "highlight.js/lib/common";
import renderMathInElement from "katex/contrib/auto-render";
import { originalMediaUrl } from "../api/urls";
import { openUrl } from "../api/shell";
import { currentLanguage } from "../i18n";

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

const ICONS = {
  play: '<svg viewBox="0 0 24 24" fill="currentColor"><path d="M7 4.5v15l13-7.5z"/></svg>',
  pause: '<svg viewBox="0 0 24 24" fill="currentColor"><path d="M6 4h4v16H6zM14 4h4v16h-4z"/></svg>',
  wave: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M2 12h2M6 8v8M10 4v16M14 7v10M18 10v4M22 12h0"/></svg>',
  vol: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5 6 9H2v6h4l5 4z"/><path d="M15.5 8.5a5 5 0 0 1 0 7"/></svg>',
  muted: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5 6 9H2v6h4l5 4z"/><path d="m22 9-6 6M16 9l6 6"/></svg>',
  ext: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M15 3h6v6M10 14 21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/></svg>',
  full: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M8 3H5a2 2 0 0 0-2 2v3M21 8V5a2 2 0 0 0-2-2h-3M3 16v3a2 2 0 0 0 2 2h3M16 21h3a2 2 0 0 0 2-2v-3"/></svg>',
  copy: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="9" y="9" width="13" height="13" rx="2"/><path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"/></svg>',
  check: '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"><path d="M20 6 9 17l-5-5"/></svg>',
};

export function formatMediaTime(s: number): string {
  if (!Number.isFinite(s) || s < 0) return "--:--";
  const t = Math.floor(s);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = String(t % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, html?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (html !== undefined) e.innerHTML = html;
  return e;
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

function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function highlightCode(text: string, lang: string | null): { html: string; lang: string } {
  if (text.length > 20000) return { html: escapeHtml(text), lang: lang ?? "" };
  try {
    if (lang && hljs.getLanguage(lang)) return { html: hljs.highlight(text, { language: lang, ignoreIllegals: true }).value, lang };
    const auto = hljs.highlightAuto(text);
    return { html: auto.value, lang: auto.language ?? "" };
  } catch {
    return { html: escapeHtml(text), lang: lang ?? "" };
  }
}

function codeBlock(pre: HTMLPreElement, copyLabel: string) {
  if (pre.dataset.cbEnhanced === "1") return;
  pre.dataset.cbEnhanced = "1";
  const code = pre.querySelector("code");
  const source = (code ?? pre).textContent ?? "";
  if (!source.trim()) return;
  const cls = (code ?? pre).getAttribute("class") ?? "";
  const m = /(?:^|\s)(?:language|lang)-([\w-]+)/.exec(cls);
  const { html, lang } = highlightCode(source, m ? m[1] : null);
  const lines = source.replace(/\r?\n$/, "").split(/\r?\n/).length;
  const block = el("div", "codeblock");
  const head = el("div", "codeblock-head");
  const label = el("span", "codeblock-lang");
  label.textContent = lang || "text";
  const copy = el("button", "codeblock-copy", ICONS.copy);
  copy.type = "button";
  copy.title = copyLabel;
  copy.setAttribute("aria-label", copyLabel);
  copy.onclick = () => {
    navigator.clipboard
      ?.writeText(source)
      .then(() => {
        copy.innerHTML = ICONS.check;
        copy.classList.add("is-ok");
        setTimeout(() => {
          copy.innerHTML = ICONS.copy;
          copy.classList.remove("is-ok");
        }, 1400);
      })
      .catch(() => {});
  };
  head.append(label, copy);
  const scroll = el("div", "codeblock-scroll");
  const gutter = el("pre", "codeblock-gutter");
  gutter.setAttribute("aria-hidden", "true");
  gutter.textContent = Array.from({ length: lines }, (_, i) => String(i + 1)).join("\n");
  const body = el("pre", "codeblock-code hljs", html);
  body.dataset.cbEnhanced = "1";
  gutter.dataset.cbEnhanced = "1";
  scroll.append(gutter, body);
  block.append(head, scroll);
  pre.replaceWith(block);
}

/** Rewrites the body in place: video cards, media players, code blocks and typeset maths. */
export function enhanceArticleBody(body: HTMLElement, texts: { copy: string }): void {
  body.querySelectorAll<HTMLAnchorElement>("a[data-qm-youtube]").forEach(videoCard);
  body.querySelectorAll<HTMLMediaElement>("audio, video").forEach(mediaPlayer);
  body.querySelectorAll<HTMLPreElement>("pre:not([data-cb-enhanced])").forEach((pre) => codeBlock(pre, texts.copy));
  try {
    renderMathInElement(body, {
      delimiters: [
        { left: "$$", right: "$$", display: true },
        { left: "\\[", right: "\\]", display: true },
        { left: "\\(", right: "\\)", display: false },
        { left: "$", right: "$", display: false },
      ],
      ignoredTags: ["script", "noscript", "style", "textarea", "pre", "code", "option"],
      throwOnError: false,
      errorColor: "#cc0000",
    });
  } catch {
    /* a failed maths pass leaves the text as it was */
  }
}
