import { describe, expect, it } from "vitest";
import { maskProxyUrl } from "./proxy";

describe("proxy display", () => {
  it.each([
    ["http://user:secret@127.0.0.1:7890", "http://user:••••@127.0.0.1:7890"],
    ["socks5://a:b:c@host:1080/", "socks5://a:••••@host:1080/"],
    ["http://u:p@ss@127.0.0.1:7890", "http://u:••••@127.0.0.1:7890"],
    ["http://u:p@ss:w@rd@host:1/a@b?c@d", "http://u:••••@host:1/a@b?c@d"],
    ["user:pw@proxy.example:8080", "user:••••@proxy.example:8080"],
    ["u:p@ss@proxy.example:8080", "u:••••@proxy.example:8080"],
    ["http://host:1/a:b@c", "http://host:1/a:b@c"],
    ["http://127.0.0.1:7890", "http://127.0.0.1:7890"],
    ["http://user@host:1", "http://user@host:1"],
    [null, ""],
  ])("%s", (input, out) => {
    expect(maskProxyUrl(input)).toBe(out);
  });
});
