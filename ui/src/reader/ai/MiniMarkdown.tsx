import { parseBlocks, parseInline } from "./miniMarkdown";

function InlineText({ text }: { text: string }) {
  return (
    <>
      {parseInline(text).map((p, i) =>
        p.kind === "bold" ? (
          <strong key={i}>{p.text}</strong>
        ) : p.kind === "code" ? (
          <code key={i} className="rounded bg-canvas px-1 font-mono text-[0.9em]">{p.text}</code>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

export function MiniMarkdown({ text, className }: { text: string; className?: string }) {
  const blocks = parseBlocks(text);
  return (
    <div className={className}>
      {blocks.map((b, i) => {
        const last = i === blocks.length - 1;
        if (b.kind === "heading")
          return (
            <div key={i} className={`text-[0.95em] font-semibold ${i > 0 ? "mt-2.5" : ""}`}>
              <InlineText text={b.text} />
            </div>
          );
        if (b.kind === "list")
          return (
            <ul key={i} className={`list-disc pl-5 ${last ? "" : "mb-2"}`}>
              {b.items.map((it, j) => (
                <li key={j}><InlineText text={it} /></li>
              ))}
            </ul>
          );
        return (
          <p key={i} className={last ? "" : "mb-2"}>
            <InlineText text={b.text} />
          </p>
        );
      })}
    </div>
  );
}
