import { Channel, invoke } from "./bridge";
import type { ChatTurn } from "./types";

export const SAME_LANGUAGE = "[[SAME_LANGUAGE]]";
const AI_FAILED = "AI 调用失败";

type StreamMessage = { type?: string; text?: string; message?: string };

/**
 * Runs a streamed command: every "delta" goes to `onPiece`, and the promise settles once, at the first
 * "done", "error" or rejected call. A caller that no longer wants the text simply ignores it.
 */
export function streamCommand(
  cmd: string,
  args: Record<string, unknown>,
  onPiece: (piece: string) => void,
): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    let text = "";
    let settled = false;
    const channel = new Channel<StreamMessage>();
    const settle = (fn: () => void) => {
      if (settled) return;
      settled = true;
      channel.close();
      fn();
    };
    channel.onmessage = (msg) => {
      if (settled || !msg || typeof msg !== "object") return;
      if (msg.type === "delta") {
        const piece = typeof msg.text === "string" ? msg.text : "";
        text += piece;
        onPiece(piece);
      } else if (msg.type === "done") {
        settle(() => resolve(text));
      } else if (msg.type === "error") {
        const message = typeof msg.message === "string" && msg.message ? msg.message : AI_FAILED;
        settle(() => reject(new Error(message)));
      }
    };
    invoke(cmd, { ...args, channel: channel.id }).catch((err: unknown) => {
      const message = err instanceof Error && err.message ? err.message : AI_FAILED;
      settle(() => reject(new Error(message)));
    });
  });
}

type OnPiece = (piece: string) => void;

export const AiStreams = {
  summarize: (articleId: number, lang: string, onPiece: OnPiece) =>
    streamCommand("ai_summarize_stream", { articleId, lang }, onPiece),
  translate: (articleId: number, lang: string, onPiece: OnPiece) =>
    streamCommand("ai_translate_stream", { articleId, lang }, onPiece),
  interpret: (articleId: number, lang: string, onPiece: OnPiece) =>
    streamCommand("ai_interpret_stream", { articleId, lang }, onPiece),
  chat: (articleId: number, history: ChatTurn[], question: string, onPiece: OnPiece) =>
    streamCommand("ai_chat_stream", { articleId, history, question }, onPiece),
  unreadDigest: (sinceHours: number, feedId: number | null, onPiece: OnPiece) =>
    streamCommand("ai_unread_digest_stream", { sinceHours, feedId }, onPiece),
  translateSelection: (text: string, lang: string, onPiece: OnPiece) =>
    streamCommand("ai_translate_selection_stream", { text, lang }, onPiece),
} as const;
