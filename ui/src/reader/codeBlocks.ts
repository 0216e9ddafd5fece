import hljs from "highlight.js/lib/common";
import { el, ICONS } from "./bodyDom";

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

/** Highlights every code block of the body not yet done, with a line gutter and a copy button. */
export function enhanceCodeBlocks(body: HTMLElement, copyLabel: string): void {
  body.querySelectorAll<HTMLPreElement>("pre:not([data-cb-enhanced])").forEach((pre) => codeBlock(pre, copyLabel));
}
