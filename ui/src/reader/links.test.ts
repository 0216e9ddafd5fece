import { describe, expect, it } from "vitest";
import { frameUrl, linkAction } from "./links";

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
  it("frames only web pages", () => {
    expect(frameUrl("https://x.y/p")).toBe("https://x.y/p");
    expect(frameUrl("javascript:alert(1)")).toBeNull();
    expect(frameUrl("file:///etc/passwd")).toBeNull();
    expect(frameUrl("")).toBeNull();
  });
});
