import { describe, expect, it } from "vitest";
import type { PublicProfile } from "../api/types";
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

  it("offers every model in profile order and keeps an assigned model that the list no longer holds", () => {
    const profiles = [profile(1, "A", ["m1", "m2"]), profile(2, "B", ["n1"])];
    expect(assignmentOptions(profiles, "2|n1").map((o) => o.value)).toEqual(["1|m1", "1|m2", "2|n1"]);
    expect(assignmentOptions(profiles, "2|gone")[0]).toEqual({ value: "2|gone", label: "B · gone" });
    expect(assignmentOptions(profiles, "9|orphan")).toHaveLength(3);
  });

  it("puts a typed speech model first and drops repeats", () => {
    expect(speechModelOptions(["a", "b", "a"], "b")).toEqual(["a", "b"]);
    expect(speechModelOptions(["a"], "custom-tts")).toEqual(["custom-tts", "a"]);
  });
});
