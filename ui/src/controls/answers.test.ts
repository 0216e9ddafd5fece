import { describe, expect, it } from "vitest";
import { Answers } from "./answers";

describe("Answers", () => {
  it("takes an answer only for what the view shows now and only from the latest ask", () => {
    // Steps on one view; each ask's check is read at the end.
    const cases: [string, (a: Answers<number | null>, ask: (key?: number) => void) => void, boolean[]][] = [
      ["an answer for the article on screen", (_, ask) => ask(), [true]],
      ["an answer overtaken by a newer ask", (_, ask) => (ask(), ask()), [false, true]],
      ["an answer after the reader moved on", (a, ask) => (ask(), a.show(2)), [false]],
      // What was asked about the last article, answered once the next one is shown: a mark saved, then its reload.
      ["an ask about an article no longer shown", (a, ask) => (a.show(2), ask(1)), [false]],
      // A late mark reload for the last article does not overtake the list asked for the article now shown.
      ["the shown article's ask, then one about the last", (a, ask) => (a.show(2), ask(2), ask(1)), [true, false]],
      ["an article left and shown again", (a, ask) => (ask(), a.show(2), a.show(1)), [false]],
      ["the same article shown again in place", (a, ask) => (ask(), a.show(1)), [true]],
      ["every answer dropped", (a, ask) => (ask(), ask(), a.drop()), [false, false]],
      ["the view closed", (a, ask) => (ask(), a.show(null)), [false]],
    ];
    for (const [what, steps, held] of cases) {
      const answers = new Answers<number | null>();
      answers.show(1);
      const checks: (() => boolean)[] = [];
      steps(answers, (key) => checks.push(key === undefined ? answers.ask() : answers.ask(key)));
      expect(checks.map((c) => c()), what).toEqual(held);
    }
  });

  it("tells an action's end whether the view stayed, whatever was asked meanwhile", () => {
    const answers = new Answers<number>();
    answers.show(1);
    const stayed = answers.stays();
    const reload = answers.ask();
    answers.ask();
    expect([stayed(), reload()]).toEqual([true, false]);
    answers.show(2);
    answers.show(1);
    expect(stayed()).toBe(false);
  });
});
