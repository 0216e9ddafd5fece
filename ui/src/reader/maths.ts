import renderMathInElement from "katex/contrib/auto-render";

/** Typesets the maths between the usual TeX delimiters, outside code and form fields. */
export function typesetMaths(body: HTMLElement): void {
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
