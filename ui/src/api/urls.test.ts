import { describe, expect, it } from "vitest";
import { bookCoverUrl, bookPdfUrl, originalMediaUrl, proxiedImageUrl, thumbnailUrl } from "./urls";

describe("scheme addresses", () => {
  it.each([
    ["", ""],
    ["data:image/png;base64,AA", "data:image/png;base64,AA"],
    ["https://a.b/c?d=1&e=2", "rssimg://localhost/?u=https%3A%2F%2Fa.b%2Fc%3Fd%3D1%26e%3D2"],
    ["rssimg://localhost/?u=x", "rssimg://localhost/?u=x"],
    ["http://rssimg.localhost/?u=x", "http://rssimg.localhost/?u=x"],
    ["https://a.b/it's(1)!*~.png", "rssimg://localhost/?u=https%3A%2F%2Fa.b%2Fit%27s%281%29%21%2A~.png"],
  ])("proxies %s once", (input, out) => {
    expect(proxiedImageUrl(input)).toBe(out);
  });
  it("builds thumbnails and book addresses", () => {
    expect(thumbnailUrl("https://x/y.jpg")).toBe("rssthumb://localhost/?u=https%3A%2F%2Fx%2Fy.jpg");
    expect(thumbnailUrl("https://x/(a)!'*.jpg")).toBe("rssthumb://localhost/?u=https%3A%2F%2Fx%2F%28a%29%21%27%2A.jpg");
    expect(bookCoverUrl("ebook://epub/3fa9")).toBe("ebook://localhost/3fa9/cover.jpg");
    expect(bookCoverUrl("ebook://EPUB/AB12")).toBeNull();
  });
  // A link that begins "ebook://pdf/" and lowercase hex digits is a PDF book; those digits are its hash.
  it.each([
    ["ebook://pdf/ab12", "ebook://localhost/ab12/book.pdf"],
    ["ebook://pdf/ab12#c0", "ebook://localhost/ab12/book.pdf"],
    ["ebook://pdf/ab12x#c0", "ebook://localhost/ab12/book.pdf"],
    ["ebook://pdf/ab12/page", "ebook://localhost/ab12/book.pdf"],
    ["ebook://pdf/AB12", null],
    ["ebook://pdf/", null],
    ["ebook://pdf/#c0", null],
    ["ebook://epub/ab12/ch1", null],
    ["", null],
  ])("reads %j as a PDF book link", (link, out) => {
    expect(bookPdfUrl(link)).toBe(out);
  });
  it.each([
    [proxiedImageUrl(proxiedImageUrl("https://cdn/a.mp3")), "https://cdn/a.mp3"],
    ["rssimg://localhost/?u=" + encodeURIComponent("http://rssimg.localhost/?u=" + encodeURIComponent("https://v/c.mp4")), "https://v/c.mp4"],
    ["http://rssimg.localhost/?u=" + encodeURIComponent("http://rssimg.localhost/?u=" + encodeURIComponent("https://v/b.mp4")), "https://v/b.mp4"],
    ["https://cdn/c.ogg", "https://cdn/c.ogg"],
    ["ebook://epub/ab/x.mp3", null],
    ["not a url", null],
  ])("plays %s from %s", (input, out) => {
    expect(originalMediaUrl(input)).toBe(out);
  });
});
