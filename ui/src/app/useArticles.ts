import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { NativeApi } from "../api/native";
import type { ArticleListItem, ArticleScope, ArticleView, FeedWithUnread, FolderWithUnread } from "../api/types";
import { answeredArticles, takeEarlyArticles } from "./earlyLoads";
import { appendPage, hitToRow, Latest, nextOffset, PAGE_SIZE } from "./listState";
import { errorText } from "../api/bridge";
import { Answers } from "../controls/answers";

export function useDebounced<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return v;
}

interface Deps {
  scope: ArticleScope;
  query: string;
  feeds: FeedWithUnread[];
  reloadSide: () => Promise<void>;
  setSideCounts: (feedId: number, folderId: number | null) => void;
  notify: (text: string) => void;
  folders: FolderWithUnread[];
}

/** The article list with its paging, and the open article. */
export function useArticles(deps: Deps) {
  // Rows already answered at the start are shown by the first render; the first load still takes them.
  const [early] = useState(() => (deps.query.trim() === "" ? answeredArticles(deps.scope) : null));
  const [articles, setArticles] = useState<ArticleListItem[]>(early ?? []);
  const [hasMore, setHasMore] = useState(early ? early.length === PAGE_SIZE : false);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [article, setArticle] = useState<ArticleView | null>(null);
  const [articleLoading, setArticleLoading] = useState(false);
  const [articleError, setArticleError] = useState<string | null>(null);
  const listTicket = useRef(new Latest());
  // The open article: an answer for one that is no longer open is dropped.
  const articleAnswers = useRef(new Answers<number | null>()).current;
  const moreBusy = useRef(false);
  const rowsRef = useRef(articles);
  rowsRef.current = articles;
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const debounced = useDebounced(deps.query, 300);
  const searching = debounced.trim() !== "";
  const scopeKey = useMemo(() => JSON.stringify(deps.scope), [deps.scope]);

  const loadFirst = useCallback(async () => {
    const ticket = listTicket.current.next();
    const { scope } = depsRef.current;
    const q = debouncedRef.current.trim();
    setLoading(true);
    setError(null);
    try {
      if (q) {
        const hits = await NativeApi.searchArticles(q, scope);
        if (!listTicket.current.isCurrent(ticket)) return;
        setArticles(hits.map(hitToRow));
        setHasMore(false);
      } else {
        const rows = await (takeEarlyArticles(scope, PAGE_SIZE) ?? NativeApi.listArticles(scope, PAGE_SIZE, 0));
        if (!listTicket.current.isCurrent(ticket)) return;
        setArticles(rows);
        setHasMore(rows.length === PAGE_SIZE);
      }
    } catch (err) {
      if (!listTicket.current.isCurrent(ticket)) return;
      console.error("list", err);
      setError(errorText(err));
    }
    setLoading(false);
  }, []);
  const debouncedRef = useRef(debounced);
  debouncedRef.current = debounced;

  const closeArticle = useCallback(() => {
    articleAnswers.show(null);
    setSelectedId(null);
    setArticle(null);
    setArticleError(null);
    setArticleLoading(false);
  }, []);

  // A new scope or search closes the open article and starts from the first page.
  useEffect(() => {
    closeArticle();
    void loadFirst();
  }, [scopeKey, debounced, loadFirst, closeArticle]);

  const loadMore = useCallback(async () => {
    if (searching || !hasMore || loading || moreBusy.current) return;
    moreBusy.current = true;
    const ticket = listTicket.current.current();
    try {
      const rows = rowsRef.current;
      const page = await NativeApi.listArticles(depsRef.current.scope, PAGE_SIZE, nextOffset(rows, depsRef.current.scope));
      if (listTicket.current.isCurrent(ticket)) {
        setArticles((cur) => appendPage(cur, page));
        setHasMore(page.length === PAGE_SIZE);
      }
    } catch (err) {
      console.error("next page", err);
    } finally {
      moreBusy.current = false;
    }
  }, [searching, hasMore, loading]);

  const patchRow = useCallback((id: number, patch: Partial<ArticleListItem>) => {
    setArticles((rows) => rows.map((r) => (r.id === id ? { ...r, ...patch } : r)));
    setArticle((a) => (a && a.id === id ? { ...a, ...patch } : a));
  }, []);

  /** Fetches the page text of an article not yet tried, and shows it when the same article is still open. */
  const fetchFullText = useCallback((view: ArticleView) => {
    if (view.fulltext_fetched || !view.link) return;
    const shown = articleAnswers.stays(view.id);
    NativeApi.fetchFulltext(view.id)
      .then((full) => {
        if (shown()) setArticle((cur) => (cur && cur.id === full.id ? { ...full, read: cur.read, starred: cur.starred } : cur));
      })
      .catch(() => {});
  }, [articleAnswers]);

  // The open article's feed switched to full text: fetch it for the article on screen too. Opening an article
  // fetches by itself, so only a change of the mode under the same article counts.
  const openMode = article ? deps.feeds.find((f) => f.id === article.feed_id)?.parse_mode : undefined;
  const seenMode = useRef<{ id: number; mode: string | undefined } | null>(null);
  useEffect(() => {
    const prev = seenMode.current;
    seenMode.current = article ? { id: article.id, mode: openMode } : null;
    if (!article || !prev || prev.id !== article.id || prev.mode === undefined || prev.mode === openMode) return;
    if (openMode === "fulltext") fetchFullText(article);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [article?.id, openMode, fetchFullText]);

  const open = useCallback(
    async (row: ArticleListItem) => {
      // Opening the row that is open already asks again, and only the newest answer counts.
      articleAnswers.show(row.id);
      const fresh = articleAnswers.ask(row.id);
      setSelectedId(row.id);
      setArticleLoading(true);
      setArticleError(null);
      try {
        const view = await NativeApi.getArticle(row.id);
        if (!fresh()) return;
        setArticle(view);
        const feed = depsRef.current.feeds.find((f) => f.id === view.feed_id);
        if (feed?.parse_mode === "fulltext") fetchFullText(view);
        if (!row.read) {
          // The side lists are read again only once the write is in: a reload that overtook it would bring the
          // old count back.
          NativeApi.setRead(row.id, true)
            .then(() => depsRef.current.reloadSide())
            .catch((err) => {
              patchRow(row.id, { read: false });
              depsRef.current.notify(errorText(err));
              void depsRef.current.reloadSide();
            });
          patchRow(row.id, { read: true });
          depsRef.current.setSideCounts(view.feed_id, feed?.folder_id ?? null);
        }
      } catch (err) {
        if (!fresh()) return;
        console.error("get_article", err);
        setArticle(null);
        setArticleError(errorText(err));
      }
      if (fresh()) setArticleLoading(false);
    },
    [patchRow, fetchFullText, articleAnswers],
  );

  // Shown at once; put back and reported when the write fails.
  const toggleStar = useCallback(
    (row: { id: number; starred: boolean }) => {
      const next = !row.starred;
      patchRow(row.id, { starred: next });
      NativeApi.setStarred(row.id, next).catch((err) => {
        patchRow(row.id, { starred: !next });
        depsRef.current.notify(errorText(err));
      });
    },
    [patchRow],
  );

  const toggleRead = useCallback(
    (row: { id: number; read: boolean }) => {
      const next = !row.read;
      patchRow(row.id, { read: next });
      NativeApi.setRead(row.id, next)
        .then(() => depsRef.current.reloadSide())
        .catch((err) => {
          patchRow(row.id, { read: !next });
          depsRef.current.notify(errorText(err));
        });
    },
    [patchRow],
  );

  return {
    articles, hasMore, loading, error, selectedId, article, articleLoading, articleError,
    loadFirst, loadMore, open, closeArticle, toggleStar, toggleRead, patchRow, setArticle,
  };
}
