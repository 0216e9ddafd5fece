import { useEffect, useRef, useState } from "react";
import { NativeApi } from "../api/native";
import { useTexts } from "../i18n";
import { errorText } from "../api/bridge";

export const SELECTION_PROMPT =
  "请翻译选中句子，标出包含的语法，固定句式，以及选出你认为的关键词并简单解读，标记词性。\n排版要求：先输出译文（单独一节），再依次输出「语法」「固定句式」「关键词」小节。";

export function PromptEditor(props: { task: string; label: string; placeholder: string; fallback?: string; notify: (t: string) => void }) {
  const t = useTexts();
  const [text, setText] = useState("");
  const [loaded, setLoaded] = useState(false);
  // A failed read must not let the next blur overwrite the stored prompt with an empty field.
  const failed = useRef(false);
  const edited = useRef(false);
  useEffect(() => {
    let alive = true;
    setLoaded(false);
    failed.current = false;
    edited.current = false;
    NativeApi.getPrompt(props.task)
      .then((v) => alive && setText(v ?? props.fallback ?? ""))
      .catch(() => {
        failed.current = true;
        if (alive) setText("");
      })
      .finally(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, [props.task, props.fallback]);
  const save = (value: string) => NativeApi.setPrompt(props.task, value).catch((err) => props.notify(errorText(err)));
  return (
    <div className="mt-3">
      <div className="mb-1 flex items-center">
        <span className="flex-1 text-ink">{props.label}</span>
        <button
          type="button"
          className="text-xs text-accent hover:underline"
          onClick={() => {
            setText("");
            edited.current = true;
            void save("");
          }}
        >
          {t.settings.prompts.reset}
        </button>
      </div>
      <textarea
        rows={4}
        spellCheck={false}
        value={text}
        aria-label={props.label}
        placeholder={props.placeholder}
        onChange={(e) => {
          edited.current = true;
          setText(e.target.value);
        }}
        onBlur={() => {
          if (!loaded || (failed.current && !edited.current)) return;
          void save(text.trim());
        }}
        className="max-h-[10rem] w-full resize-y rounded-lg border border-line bg-panel px-2.5 py-2 text-xs leading-relaxed outline-none focus:border-accent"
      />
    </div>
  );
}
