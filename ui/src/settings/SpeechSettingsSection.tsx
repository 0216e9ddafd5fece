import { useEffect, useState } from "react";
import { SpeechApi } from "../api/groups";
import type { PublicProfile, SpeechSettings } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { currentLanguage } from "../i18n";
import { speechEngine } from "../speech/engine";
import { SpeechControls } from "../speech/SpeechControls";
import { speechModelOptions } from "./aiChoices";
import { field, plainBtn, primaryBtn } from "./AiProfilesSection";
import { errorText } from "../api/bridge";

const DEFAULTS: SpeechSettings = { profile_id: 0, model: "", voice: "alloy", speed: 1 };

export function SpeechSettingsSection({ profiles, notify }: { profiles: PublicProfile[]; notify: (t: string) => void }) {
  const zh = currentLanguage() === "zh";
  const pair = (c: string, e: string) => (zh ? c : e);
  const [s, setS] = useState<SpeechSettings>(DEFAULTS);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    SpeechApi.getSettings()
      .then((v) => v && setS(v))
      .catch((err) => notify(errorText(err)));
    return () => speechEngine.stop();
    // Loaded once when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const offered = profiles.filter((p) => p.protocol !== "anthropic");
  const chosen = offered.find((p) => p.id === s.profile_id);
  const models = speechModelOptions(chosen?.models ?? [], s.model);
  const ready = s.profile_id > 0 && s.model.trim() !== "" && s.voice.trim() !== "";
  const saved = pair("朗读设置已保存", "Speech settings saved");
  const store = async (value: SpeechSettings | null) => {
    setSaving(true);
    try {
      await SpeechApi.setSettings(value);
      speechEngine.stop();
      if (!value) setS(DEFAULTS);
      notify(saved);
    } catch (err) {
      notify(errorText(err));
    } finally {
      setSaving(false);
    }
  };
  const label = "mb-1 block text-xs text-muted";
  return (
    <div className="mt-5 border-t border-line pt-4">
      <h3 className="text-xs font-semibold tracking-wide text-muted">{pair("朗读 · 独立语音模型", "Read aloud · independent speech model")}</h3>
      <p className="mb-3 mt-1 text-xs text-muted">
        {pair(
          "选择接入中的语音模型，也可手动填写模型 ID。OpenAI 兼容接入使用 audio/speech；Gemini 使用 AUDIO。",
          "Select a speech model from your provider or enter its ID. OpenAI compatible uses audio/speech; Gemini uses AUDIO.",
        )}
      </p>
      <div className="flex flex-col gap-2">
        <Dropdown
          ariaLabel={pair("朗读接入", "Speech provider")}
          placeholder={pair("选择语音接入", "Select speech provider")}
          value={chosen ? String(chosen.id) : ""}
          options={offered.map((p) => ({ value: String(p.id), label: p.name }))}
          onChange={(v) => {
            const p = offered.find((x) => String(x.id) === v);
            if (p) setS({ ...s, profile_id: p.id, model: "", voice: p.protocol === "gemini" ? "Kore" : "alloy" });
          }}
        />
        <Dropdown
          mono
          ariaLabel={pair("朗读模型", "Speech model")}
          placeholder={models.length ? pair("选择语音模型", "Select speech model") : pair("暂无模型列表，可在下方手动填写", "No model list; enter an ID below")}
          disabled={!chosen || !models.length}
          value={s.model}
          options={models.map((m) => ({ value: m, label: m }))}
          onChange={(v) => setS({ ...s, model: v })}
        />
        <div className="flex gap-2">
          <label className="min-w-0 flex-[2]">
            <span className={label}>{pair("语音模型 ID", "Speech model ID")}</span>
            <input className={`${field} font-mono text-xs`} spellCheck={false} value={s.model} placeholder="gpt-4o-mini-tts / gemini-2.5-flash-preview-tts" onChange={(e) => setS({ ...s, model: e.target.value })} />
          </label>
          <label className="min-w-0 flex-1">
            <span className={label}>{pair("音色", "Voice")}</span>
            <input className={field} value={s.voice} onChange={(e) => setS({ ...s, voice: e.target.value })} />
          </label>
          <label className="w-20 shrink-0">
            <span className={label}>{pair("速度", "Speed")}</span>
            <input
              className={`${field} tabular-nums`}
              type="number"
              min={0.25}
              max={4}
              step={0.05}
              value={s.speed}
              onChange={(e) => setS({ ...s, speed: e.target.value === "" ? 0 : Number(e.target.value) })}
            />
          </label>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <button type="button" className={primaryBtn} disabled={saving || !ready} onClick={() => void store(s)}>
            {pair("保存", "Save")}
          </button>
          <button type="button" className={plainBtn} disabled={!ready} onClick={() => speechEngine.start(pair("你好，这是 Quillmoor 的朗读试听。", "Hello. This is a Quillmoor reading preview."), s)}>
            {pair("试听", "Preview")}
          </button>
          <button type="button" className={plainBtn} disabled={saving} onClick={() => void store(null)}>
            {pair("取消分配", "Clear assignment")}
          </button>
          <SpeechControls text={() => ""} hideStart />
        </div>
      </div>
    </div>
  );
}
