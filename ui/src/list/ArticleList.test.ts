// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import { ArticleList, type ArticleListProps } from "./ArticleList";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const props = (query: string, more: Partial<ArticleListProps> = {}): ArticleListProps => ({
  articles: [], loading: false, hasMore: false, error: null, query, onQueryChange: () => {}, selectedId: null,
  onOpen: () => {}, onToggleStar: () => {}, onLoadMore: () => {}, selection: { kind: "all" }, feeds: [], folders: [],
  onBackToAll: () => {}, onMarkAllRead: () => {}, markingRead: false, listFilter: { days: null, asc: false },
  onListFilterChange: () => {}, width: 360, naturalWidth: 360, ...more,
});

describe("the article list", () => {
  it.each([
    ["en", "", "No articles here yet."],
    ["en", "  tide ", "No articles match this search."],
    ["zh", "", "这里还没有文章。"],
    ["zh", "码头", "没有与搜索相符的文章。"],
  ] as const)("empty, in %s with the search %j, says %s", async (lang, query, text) => {
    setLanguage(lang);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(createElement(ArticleList, props(query))));
    expect(host.querySelector(".pane-scroller")?.textContent).toBe(text);
    await act(async () => root.unmount());
    host.remove();
  });
  it("heads a book without an icon with the feed glyph, as any feed without one", async () => {
    const book = {
      id: 7, title: "Harbour tales", url: "ebook://epub/ab12", icon: null, folder_id: null, account_id: null, is_system: 0,
    } as unknown as ArticleListProps["feeds"][number];
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(createElement(ArticleList, props("", { selection: { kind: "feed", id: 7 }, feeds: [book] }))));
    expect(host.querySelector("h1")?.previousElementSibling?.querySelector("svg")?.getAttribute("class")).toContain("lucide-rss");
    await act(async () => root.unmount());
    host.remove();
  });
});
