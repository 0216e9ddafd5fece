import { Pause, Play, Square, Volume2 } from "lucide-react";
import { currentLanguage } from "../i18n";
import { speechEngine } from "./engine";
import { SpeechProgressSlider } from "./SpeechProgressSlider";
import { useSpeechState } from "./useSpeech";

const pair = (zh: string, en: string) => (currentLanguage() === "zh" ? zh : en);

export function SpeechControls(props: { text: () => string; disabled?: boolean; hideStart?: boolean }) {
  const s = useSpeechState();
  const active = s.status === "loading" || s.status === "playing" || s.status === "paused";
  const btn = "h-7 w-7";
  const startLabel = pair("朗读本文 / 当前章节", "Read article / current chapter");
  return (
    <div role="group" aria-label={pair("朗读", "Read aloud")} className="speech-controls">
      {!props.hideStart ? (
        <button type="button" className={btn} disabled={props.disabled} title={startLabel} aria-label={startLabel} onClick={() => speechEngine.start(props.text())}>
          <Volume2 size={15} />
        </button>
      ) : null}
      {active ? (
        <>
          {s.status === "paused" ? (
            <button type="button" className={btn} aria-label={pair("继续", "Resume")} title={pair("继续", "Resume")} onClick={() => speechEngine.resume()}>
              <Play size={14} />
            </button>
          ) : (
            <button type="button" className={btn} aria-label={pair("暂停", "Pause")} title={pair("暂停", "Pause")} onClick={() => speechEngine.pause()}>
              <Pause size={14} />
            </button>
          )}
          <button type="button" className={btn} aria-label={pair("停止朗读", "Stop reading")} title={pair("停止朗读", "Stop reading")} onClick={() => speechEngine.stop()}>
            <Square size={12} />
          </button>
          <SpeechProgressSlider progress={s.progress} label={pair("朗读进度", "Reading progress")} />
          <span aria-live="polite" className="min-w-[2.5rem] text-center text-[11px] tabular-nums text-muted">
            {s.status === "loading" ? "…" : `${s.segment}/${s.total}`}
          </span>
        </>
      ) : null}
      {s.error ? (
        <span role="alert" className="speech-error truncate" title={s.error}>
          {s.error}
        </span>
      ) : null}
    </div>
  );
}
