import { describe, expect, it } from "vitest";

import { OpenRead } from "./open-read";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A read the test answers, counting the calls made.
function reader() {
  const answers: { resolve: (v: string) => void; reject: (e: unknown) => void }[] = [];
  const read = () => new Promise<string>((resolve, reject) => void answers.push({ resolve, reject }));
  return { read, answers };
}

describe("a read made when a dialog opens", () => {
  it("reads nothing until opened, then once per opening, and fills the form from that opening's answer", async () => {
    const { read, answers } = reader();
    const reads = new OpenRead(read, "fallback");
    const filled: string[] = [];
    expect(answers.length).toBe(0);

    reads.open((v) => filled.push(v));
    expect(answers.length).toBe(1);
    answers[0].resolve("running");
    await settle();
    expect(filled).toEqual(["running"]);
    reads.close();
    await settle();
    expect(answers.length).toBe(1);

    reads.open((v) => filled.push(v));
    expect(answers.length).toBe(2);
    answers[1].reject(new Error("core gone"));
    await settle();
    expect(filled).toEqual(["running", "fallback"]);
  });

  it("drops an answer that arrives after the dialog closed or opened again", async () => {
    const { read, answers } = reader();
    const reads = new OpenRead(read, "fallback");
    const filled: string[] = [];
    reads.open((v) => filled.push(`first ${v}`));
    reads.close();
    reads.open((v) => filled.push(`second ${v}`));
    answers[0].resolve("old");
    await settle();
    expect(filled).toEqual([]);
    answers[1].resolve("new");
    await settle();
    expect(filled).toEqual(["second new"]);
  });
});
