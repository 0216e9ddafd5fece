// The first screen's faces are loaded before its first render. While a face is still loading, the engine lays
// its text out with the fallback families in turn, and looking up the families of the stack that are not
// installed (most of a CJK-ready stack, on any one machine) is the slowest part of a start's first layout, which
// is then done again when the face arrives; the text in between is drawn invisible.

// The weights the interface draws with; a missing one loads its nearest face.
const UI_WEIGHTS = [400, 500, 600, 700];

/** The faces of the interface's stack (and the logo's) that the first screen uses. */
export function firstFaces(uiStack: string, logoStack: string): string[] {
  const faces = UI_WEIGHTS.map((w) => `${w} 16px ${uiStack}`);
  if (logoStack) faces.push(`600 16px ${logoStack}`);
  return faces;
}

/** Resolves once those faces are loaded (or failed). */
export function firstFacesLoaded(): Promise<void> {
  const fonts = document.fonts as FontFaceSet | undefined;
  if (!fonts?.load) return Promise.resolve();
  const uiStack = getComputedStyle(document.body).fontFamily;
  const logoStack = getComputedStyle(document.documentElement).getPropertyValue("--font-logo").trim();
  if (!uiStack) return Promise.resolve();
  const loads = firstFaces(uiStack, logoStack).map((face) => fonts.load(face).catch(() => []));
  return Promise.all(loads).then(() => {});
}
