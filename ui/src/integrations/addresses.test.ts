import { describe, expect, it } from "vitest";
import { qrImageSrc, wempAccountFeed, wempCombinedFeed, xUserFeed } from "./addresses";

describe("integration feed addresses", () => {
  it.each([
    ["http://127.0.0.1:3000", "@jack", "http://127.0.0.1:3000/?action=display&bridge=TwitterBridge&context=By+username&u=jack&norep=on&noretweet=on&format=Atom"],
    ["http://127.0.0.1:3000/", "  jack ", "http://127.0.0.1:3000/?action=display&bridge=TwitterBridge&context=By+username&u=jack&norep=on&noretweet=on&format=Atom"],
    ["http://h:1//", "@@a b&c", "http://h:1/?action=display&bridge=TwitterBridge&context=By+username&u=%40a%20b%26c&norep=on&noretweet=on&format=Atom"],
  ])("bridge %s with handle %j", (base, handle, out) => {
    expect(xUserFeed(base, handle)).toBe(out);
  });
  it("gathering service feeds have one slash before rss", () => {
    expect(wempAccountFeed("http://127.0.0.1:8001/", "MP_WXS_1")).toBe("http://127.0.0.1:8001/rss/MP_WXS_1");
    expect(wempCombinedFeed("http://127.0.0.1:8001")).toBe("http://127.0.0.1:8001/rss/all");
  });
  it.each([
    ["http://h/qr.png", 0, "http://h/qr.png?r=0"],
    ["http://h/qr?t=1", 3, "http://h/qr?t=1&r=3"],
  ])("QR image %s try %d", (url, n, out) => {
    expect(qrImageSrc(url, n)).toBe(out);
  });
});
