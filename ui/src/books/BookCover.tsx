import { useEffect, useState } from "react";
import { Book } from "lucide-react";
import { bookCoverUrl } from "../api/urls";
import type { BookInfo } from "../api/types";
import { coverSources, revisedCover } from "./shelf";

/** The cover file, then the book's icon, then a placeholder: never a broken image. */
export function BookCover({ book, preview, iconSize = 28 }: { book: BookInfo; preview?: string | null; iconSize?: number }) {
  const sources = [...(preview ? [preview] : []), ...coverSources(revisedCover(bookCoverUrl(book.url), book.id), book.icon)];
  const key = sources.join("|");
  const [stage, setStage] = useState(0);
  useEffect(() => setStage(0), [key]);
  const src = sources[stage];
  return src ? (
    <img src={src} alt="" loading="lazy" decoding="async" className="h-full w-full object-cover" onError={() => setStage((s) => s + 1)} onLoad={(e) => e.currentTarget.naturalWidth === 0 && setStage((s) => s + 1)} />
  ) : (
    <div className="flex h-full w-full items-center justify-center text-muted">
      <Book size={iconSize} />
    </div>
  );
}
