import { errorText } from "../api/bridge";
import { SpeechApi } from "../api/groups";
import type { SpeechAudio, SpeechSettings } from "../api/types";
import { locateIn, positionOf, splitForSpeech, type SpeechSegment } from "./segments";

export type SpeechStatus = "idle" | "loading" | "playing" | "paused" | "error";

export interface SpeechState {
  status: SpeechStatus;
  progress: number;
  segment: number;
  total: number;
  error: string;
}

const IDLE: SpeechState = { status: "idle", progress: 0, segment: 0, total: 0, error: "" };
const NOTHING = "没有可朗读的文本 / No text to read";
const UNPLAYABLE = "无法播放音频 / Unable to play audio";
const CACHE_SIZE = 5;

type Clip = { ok: true; audio: SpeechAudio } | { ok: false; error: string };

/** One reader for the whole interface: starting a new reading stops the one before. */
export class SpeechEngine {
  private state: SpeechState = IDLE;
  private listeners = new Set<() => void>();
  private generation = 0;
  private session = "";
  private audio: HTMLAudioElement | null = null;
  private url = "";
  private paused = false;
  private pauseWaiter: (() => void) | null = null;
  private mediaWaiter: (() => void) | null = null;
  private seekWaiter: (() => void) | null = null;
  private pendingSeek: { index: number; within: number } | null = null;
  private source = "";
  private segments: SpeechSegment[] = [];
  private cache = new Map<number, SpeechAudio>();
  private running = new Map<number, Promise<Clip>>();
  private preview: SpeechSettings | null = null;

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };
  getSnapshot = () => this.state;

  private update(fields: Partial<SpeechState>) {
    this.state = { ...this.state, ...fields };
    for (const fn of [...this.listeners]) fn();
  }

  start(source: string, preview: SpeechSettings | null = null): void {
    this.stop();
    const segments = splitForSpeech(source);
    if (!segments.length) {
      this.update({ status: "error", error: NOTHING });
      return;
    }
    const g = this.generation;
    this.session = crypto.randomUUID();
    this.source = source;
    this.segments = segments;
    this.preview = preview;
    this.update({ status: "loading", total: segments.length, segment: 1, progress: 0, error: "" });
    void this.run(g).catch((err) => {
      if (g === this.generation) this.fail(errorText(err));
    });
  }

  private clip(i: number, g: number): Promise<Clip> {
    const cached = this.cache.get(i);
    if (cached) {
      this.cache.delete(i);
      this.cache.set(i, cached);
      return Promise.resolve({ ok: true, audio: cached });
    }
    const running = this.running.get(i);
    if (running) return running;
    const req: Promise<Clip> = SpeechApi.synthesize(this.segments[i].text, this.session, this.preview)
      .then((audio): Clip => {
        if (g === this.generation) {
          this.cache.set(i, audio);
          while (this.cache.size > CACHE_SIZE) this.cache.delete(this.cache.keys().next().value as number);
        }
        return { ok: true, audio };
      })
      .catch((err): Clip => ({ ok: false, error: errorText(err) }))
      .finally(() => {
        if (this.running.get(i) === req) this.running.delete(i);
      });
    this.running.set(i, req);
    return req;
  }

  private async run(g: number): Promise<void> {
    const total = this.segments.length;
    let u = 0;
    let f = 0;
    let request = this.clip(0, g);
    while (u < total) {
      if (this.pendingSeek) {
        ({ index: u, within: f } = this.pendingSeek);
        this.pendingSeek = null;
        request = this.clip(u, g);
        this.update({ status: this.paused ? "paused" : "loading", segment: u + 1, progress: (u + f) / total });
      }
      const seek = new Promise<null>((resolve) => (this.seekWaiter = () => resolve(null)));
      const got = await Promise.race([request, seek]);
      this.seekWaiter = null;
      if (g !== this.generation) return;
      if (this.pendingSeek || !got) continue;
      if (!got.ok) throw new Error(got.error);
      if (u + 1 < total && !this.pendingSeek) void this.clip(u + 1, g);
      if (this.paused) {
        await new Promise<void>((resolve) => (this.pauseWaiter = resolve));
        this.pauseWaiter = null;
        if (g !== this.generation) return;
        if (this.pendingSeek) continue;
      }
      const ended = await this.playSegment(got.audio, u, f, g);
      f = 0;
      if (g !== this.generation) return;
      this.releaseAudio();
      if (ended === "ended") {
        this.update({ status: this.paused ? "paused" : "loading", progress: (u + 1) / total });
        u += 1;
        if (u < total) request = this.clip(u, g);
      }
    }
    if (g === this.generation) this.stop();
  }

  private playSegment(clip: SpeechAudio, index: number, f: number, g: number): Promise<"ended" | "seek"> {
    const total = this.segments.length;
    this.url = URL.createObjectURL(new Blob([new Uint8Array(clip.bytes)], { type: clip.mime }));
    const audio = new Audio(this.url);
    audio.playbackRate = clip.playback_rate || 1;
    this.audio = audio;
    this.update({ status: this.paused ? "paused" : "playing", segment: index + 1 });
    return new Promise((resolve, reject) => {
      let done = false;
      const finish = (how: "ended" | "seek" | Error) => {
        if (done) return;
        done = true;
        this.mediaWaiter = null;
        if (how instanceof Error) reject(how);
        else resolve(how);
      };
      this.mediaWaiter = () => finish("ended");
      const prevSeek = this.seekWaiter;
      this.seekWaiter = () => {
        prevSeek?.();
        finish("seek");
      };
      if (f > 0) {
        const jump = () => {
          if (Number.isFinite(audio.duration)) audio.currentTime = f * audio.duration;
          this.update({ progress: (index + f) / total });
        };
        if (Number.isFinite(audio.duration) && audio.duration > 0) jump();
        else audio.addEventListener("loadedmetadata", jump, { once: true });
      }
      audio.onended = () => finish("ended");
      audio.onerror = () => finish(new Error(UNPLAYABLE));
      audio.ontimeupdate = () => {
        if (g !== this.generation || !audio.duration || !Number.isFinite(audio.duration)) return;
        this.update({ progress: (index + audio.currentTime / audio.duration) / total });
      };
      if (!this.paused) {
        audio.play().catch((err) => {
          if (!this.paused && g === this.generation) finish(new Error(errorText(err) || UNPLAYABLE));
        });
      }
    });
  }

  private releaseAudio() {
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      audio.pause();
      audio.onended = audio.onerror = audio.ontimeupdate = null;
      audio.removeAttribute("src");
      audio.load();
    }
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = "";
    const waiter = this.mediaWaiter;
    this.mediaWaiter = null;
    waiter?.();
  }

  private fail(error: string) {
    this.stop();
    this.update({ status: "error", error });
  }

  stop(): void {
    this.generation += 1;
    if (this.session) SpeechApi.cancel(this.session).catch(() => {});
    this.session = "";
    this.paused = false;
    const pw = this.pauseWaiter;
    const sw = this.seekWaiter;
    this.pauseWaiter = this.seekWaiter = null;
    pw?.();
    sw?.();
    this.pendingSeek = null;
    this.source = "";
    this.segments = [];
    this.cache.clear();
    this.running.clear();
    this.releaseAudio();
    this.state = IDLE;
    for (const fn of [...this.listeners]) fn();
  }

  pause(): void {
    if (this.state.status !== "loading" && this.state.status !== "playing") return;
    this.paused = true;
    this.audio?.pause();
    this.update({ status: "paused" });
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    const waiter = this.pauseWaiter;
    this.pauseWaiter = null;
    waiter?.();
    const audio = this.audio;
    if (!audio) {
      this.update({ status: "loading" });
      return;
    }
    const g = this.generation;
    audio
      .play()
      .then(() => {
        if (g === this.generation && this.audio === audio && !this.paused) this.update({ status: "playing" });
      })
      .catch((err) => {
        if (g === this.generation && this.audio === audio && !this.paused) this.fail(errorText(err) || UNPLAYABLE);
      });
  }

  seekTo(fraction: number): void {
    if (!this.segments.length || !Number.isFinite(fraction)) return;
    const total = this.segments.length;
    const pos = positionOf(total, fraction);
    const audio = this.audio;
    if (audio && pos.index === this.state.segment - 1 && !this.pendingSeek) {
      const jump = () => {
        if (Number.isFinite(audio.duration)) audio.currentTime = pos.within * audio.duration;
        this.update({ progress: (pos.index + pos.within) / total });
      };
      if (Number.isFinite(audio.duration) && audio.duration > 0) jump();
      else audio.addEventListener("loadedmetadata", jump, { once: true });
      return;
    }
    this.pendingSeek = pos;
    const sw = this.seekWaiter;
    const pw = this.pauseWaiter;
    this.seekWaiter = this.pauseWaiter = null;
    sw?.();
    pw?.();
  }

  locate(fraction: number) {
    return locateIn(this.source, this.segments, fraction);
  }
}

export const speechEngine = new SpeechEngine();
