// @vitest-environment happy-dom
import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import type { PublicProfile } from "../api/types";
import { Dropdown } from "../controls/Dropdown";
import { assignmentOptions, speechModelOptions, splitChoice } from "./aiChoices";

const profile = (id: number, name: string, models: string[]): PublicProfile => ({
  id, name, protocol: "openai-chat", base_url: "", has_api_key: true, models, created_at: 0,
});

describe("assignment choices", () => {
  it.each([
    ["3|vendor|model-x", { profileId: 3, model: "vendor|model-x" }],
    ["12|gpt", { profileId: 12, model: "gpt" }],
    ["|gpt", null],
    ["3|", null],
    ["x|gpt", null],
  ])("%s splits at its first bar", (value, expected) => {
    expect(splitChoice(value)).toEqual(expected);
  });

  it("offers every model of every profile in profile order, and nothing else", () => {
    const profiles = [profile(1, "A", ["m1", "m2"]), profile(2, "B", ["n1"]), profile(3, "C", [])];
    const options = assignmentOptions(profiles);
    expect(options).toEqual([
      { value: "1|m1", label: "A · m1" },
      { value: "1|m2", label: "A · m2" },
      { value: "2|n1", label: "B · n1" },
    ]);

    // An assignment whose model its profile no longer lists (or whose profile is gone) reads as not set.
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement("div");
    const root = createRoot(host);
    for (const [assigned, shown] of [["2|n1", "B · n1"], ["2|gone", "— not set —"], ["9|orphan", "— not set —"]]) {
      act(() => root.render(createElement(Dropdown, { value: assigned, options, onChange: () => {}, ariaLabel: "Summarize", placeholder: "— not set —" })));
      expect(host.querySelector("button")?.textContent, assigned).toBe(shown);
    }
    act(() => root.unmount());
  });

  it("puts a typed speech model first and drops repeats", () => {
    expect(speechModelOptions(["a", "b", "a"], "b")).toEqual(["a", "b"]);
    expect(speechModelOptions(["a"], "custom-tts")).toEqual(["custom-tts", "a"]);
  });
});
