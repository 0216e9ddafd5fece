import { MessageSquareText } from "lucide-react";
import { useTexts } from "../i18n";
import { AiProfilesSection } from "./AiProfilesSection";
import { SectionHeading } from "./frame";
import { PromptEditor, SELECTION_PROMPT } from "./PromptEditor";
import { SpeechSettingsSection } from "./SpeechSettingsSection";
import { useAiProfiles } from "./useAiProfiles";

export function AiPage({ notify }: { notify: (t: string) => void }) {
  const t = useTexts();
  const ai = useAiProfiles(notify, t.settings.ai.testOk, t.settings.ai.needModelsFirst);
  const p = t.settings.prompts;
  return (
    <div>
      <AiProfilesSection ai={ai} />
      <SpeechSettingsSection profiles={ai.profiles} notify={notify} />
      <div className="mt-5 border-t border-line pt-4">
        <SectionHeading>
          <span className="flex items-center gap-1.5">
            <MessageSquareText size={13} /> {p.section}
          </span>
        </SectionHeading>
        <p className="text-xs text-muted">{p.hint}</p>
        <PromptEditor task="summary" label={p.summary} placeholder={p.placeholderSummary} notify={notify} />
        <PromptEditor task="translate" label={p.translate} placeholder={p.placeholderTranslate} notify={notify} />
        <PromptEditor task="selection_translate" label={p.selectionTranslate} placeholder={p.placeholderSelectionTranslate} fallback={SELECTION_PROMPT} notify={notify} />
      </div>
    </div>
  );
}
