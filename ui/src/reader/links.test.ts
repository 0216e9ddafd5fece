import { describe, expect, it } from "vitest";
import { frameUrl, inPageFragment, linkAction } from "./links";

describe("article links", () => {
  it.each([
    ["https://a.b/c", "browser"],
    ["HTTP://a.b", "browser"],
    ["mailto:x@y.z", "browser"],
    ["tel:+123", "browser"],
    ["javascript:alert(1)", "none"],
    ["/relative/path", "none"],
    ["ebook://epub/ab/ch2", "none"],
    ["#section", "none"],
  ])("%s goes to %s", (href, kind) => {
    expect(linkAction(href).kind).toBe(kind);
  });
  it.each([
    ["#fn1", "https://site.example/post", "fn1"],
    ["https://site.example/post#fn1", "https://site.example/post", "fn1"],
    ["https://site.example/post#fn1", "https://site.example/post#top", "fn1"],
    ["https://site.example/post#note%20one", "https://site.example/post", "note one"],
    ["#fn1", "", "fn1"],
    ["https://site.example/other#fn1", "https://site.example/post", null],
    ["https://site.example/post?page=2#fn1", "https://site.example/post", null],
    ["https://site.example/post", "https://site.example/post", null],
    ["#", "https://site.example/post", null],
    ["https://site.example/post#fn1", "", null],
  ])("%s in the article %s leads to %s", (href, link, fragment) => {
    expect(inPageFragment(href, link)).toBe(fragment);
  });
  it("frames only web pages", () => {
    expect(frameUrl("https://x.y/p")).toBe("https://x.y/p");
    expect(frameUrl("javascript:alert(1)")).toBeNull();
    expect(frameUrl("file:///etc/passwd")).toBeNull();
    expect(frameUrl("")).toBeNull();
  });
});
