import { describe, expect, it } from "vitest";
import { en } from "./en";

describe("English counts", () => {
  it.each([
    [en.sidebar.ebookDone("Tides", 1), '"Tides" added to bookshelf (1 chapter)'],
    [en.sidebar.ebookDone("Tides", 12), '"Tides" added to bookshelf (12 chapters)'],
    [en.sidebar.exportDone(1), "Exported 1 feed"],
    [en.sidebar.exportDone(3), "Exported 3 feeds"],
    [en.sidebar.classifyDone(1), "Classified 1 article"],
    [en.sidebar.classifyDone(0), "Classified 0 articles"],
    [en.sidebar.confirmRemoveBatch(1), "Remove 1 feed? All its articles will be deleted too."],
    [en.sidebar.confirmRemoveBatch(2), "Remove 2 feeds? All their articles will be deleted too."],
    [en.settings.export.done(1), "Exported 1 article"],
    [en.settings.export.notesDone(1, 1), "Exported 1 highlight or note from 1 article"],
    [en.settings.export.notesDone(2, 5), "Exported 5 highlights and notes from 2 articles"],
    [en.toast.refreshDone(1), "1 new article"],
    [en.toast.markedRead(2), "Marked 2 articles as read"],
  ])("%s", (text, expected) => {
    expect(text).toBe(expected);
  });
});
