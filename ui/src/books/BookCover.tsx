import { useEffect, useRef, useState } from "react";
import { Book } from "lucide-react";
import { bookCoverUrl } from "../api/urls";
import type { BookInfo } from "../api/types";
import { coverSources, revisedCover } from "./shelf";

/** The cover file, then the book's icon, then a placeholder: never a broken image. */
export function BookCover({ book, preview, iconSize = 28 }: { book: BookInfo; preview?: string | null; iconSize?: number }) {
  const sources = [...(preview ? [preview] : []), ...coverSources(revisedCover(bookCoverUrl(book.url), book.id), book.icon)];
  const key = sources.join("|");
  const [stage, setStage] = useState(0);
  const [loaded, setLoaded] = useState<string | null>(null);
  useEffect(() => setStage(0), [key]);
  const src = sources[stage];
  const img = useRef<HTMLImageElement>(null);
  const settle = (el: HTMLImageElement) => (el.naturalWidth === 0 ? setStage((s) => s + 1) : setLoaded(el.getAttribute("src")));
  // The web view may settle a picture from its cache before the handlers below are attached, and then
  // reports neither load nor error; a picture already complete is judged at once.
  useEffect(() => {
    if (img.current?.complete && img.current.getAttribute("src")) settle(img.current);
  }, [src]); // eslint-disable-line react-hooks/exhaustive-deps
  // Hidden until it has loaded: a missing cover would otherwise show the broken-image sign before falling back.
  return src ? (
    <img
      ref={img}
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      className={`h-full w-full object-cover ${loaded === src ? "" : "invisible"}`}
      onError={() => setStage((s) => s + 1)}
      onLoad={(e) => settle(e.currentTarget)}
    />
  ) : (
    <div className="flex h-full w-full items-center justify-center text-muted">
      <Book size={iconSize} />
    </div>
  );
}
