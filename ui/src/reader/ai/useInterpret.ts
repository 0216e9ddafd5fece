import { useRef, useState } from "react";
import { NativeApi } from "../../api/native";
import { AiStreams } from "../../api/streams";
import type { ChatTurn } from "../../api/types";
import { errorText } from "../../api/bridge";
import { useStreamBuffer } from "../../controls/streamBuffer";

/**
 * The interpretation and the chat of one article. Every reply carries the ticket of the opening it belongs
 * to; one that arrives after the window was opened again (possibly for another article) is dropped.
 */
export function useInterpret() {
  const [articleId, setArticleId] = useState<number | null>(null);
  const { chunks: pieces, buffer: interpretation } = useStreamBuffer();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [chat, setChat] = useState<ChatTurn[]>([]);
  const [input, setInput] = useState("");
  const { chunks: reply, buffer: replyBuffer } = useStreamBuffer();
  const [chatting, setChatting] = useState(false);
  const [chatError, setChatError] = useState<string | null>(null);
  const ticket = useRef(0);
  const chatRef = useRef<ChatTurn[]>([]);
  chatRef.current = chat;

  const resetChat = () => {
    setChat([]);
    replyBuffer.reset();
    setChatError(null);
  };

  const stream = (id: number, lang: string) => {
    const mine = ++ticket.current;
    interpretation.reset();
    setError(null);
    setBusy(true);
    resetChat();
    setInput("");
    setChatting(false);
    AiStreams.interpret(id, lang, (p) => mine === ticket.current && interpretation.push(p))
      .catch((err) => mine === ticket.current && setError(errorText(err)))
      .finally(() => {
        if (mine !== ticket.current) return;
        interpretation.finish();
        setBusy(false);
      });
  };

  const open = (id: number, lang: string) => {
    const mine = ++ticket.current;
    setArticleId(id);
    interpretation.reset();
    setError(null);
    setBusy(false);
    resetChat();
    setChatting(false);
    NativeApi.aiArticleResults(id)
      .then((results) => {
        if (mine !== ticket.current) return;
        const found = results.find((r) => r.kind === "interpret");
        if (found) {
          interpretation.reset([found.result]);
          resetChat();
        } else stream(id, lang);
      })
      .catch(() => mine === ticket.current && stream(id, lang));
  };

  const send = () => {
    const q = input.trim();
    if (!q || chatting || articleId === null) return;
    setInput("");
    const mine = ticket.current;
    const history = chatRef.current.map((m) => ({ role: m.role, content: m.content }));
    setChatError(null);
    setChatting(true);
    setChat([...history, { role: "user", content: q }]);
    replyBuffer.reset();
    AiStreams.chat(articleId, history, q, (p) => mine === ticket.current && replyBuffer.push(p))
      .then((text) => {
        if (mine !== ticket.current) return;
        setChat((list) => [...list, { role: "assistant", content: text }]);
        replyBuffer.reset();
      })
      .catch((err) => {
        if (mine !== ticket.current) return;
        replyBuffer.reset();
        setChatError(errorText(err));
      })
      .finally(() => mine === ticket.current && setChatting(false));
  };

  return {
    articleId, pieces, error, busy, chat, reply, chatting, chatError, input, setInput, open, send,
    rerun: (lang: string) => articleId !== null && stream(articleId, lang),
  };
}
