import { describe, expect, it } from "vitest";
import { maskProxyUrl } from "./proxy";

describe("proxy display", () => {
  it.each([
    ["http://user:secret@127.0.0.1:7890", "http://user:••••@127.0.0.1:7890"],
    ["socks5://a:b:c@host:1080/", "socks5://a:••••@host:1080/"],
    ["http://127.0.0.1:7890", "http://127.0.0.1:7890"],
    ["http://user@host:1", "http://user@host:1"],
    [null, ""],
  ])("%s", (input, out) => {
    expect(maskProxyUrl(input)).toBe(out);
  });
});
