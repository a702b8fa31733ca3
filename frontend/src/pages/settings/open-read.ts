// The running configuration read each time a dialog opens and never while it
// is closed: it is the whole configuration, megabytes on a large profile, and
// a read of it competes with the core settings written meanwhile.
import { useEffect, useRef, useState } from "react";

import type { YamlMapping } from "../../bindings/commands";
import { commands } from "../../services/cmds";

export class OpenRead<T> {
  private opening = 0;

  // A failed read fills the form from `fallback`, as an unread value would.
  constructor(
    private readonly read: () => Promise<T>,
    private readonly fallback: T,
  ) {}

  // `fill` gets this opening's answer, unless the dialog closed or opened again first.
  open(fill: (value: T) => void): void {
    const opening = ++this.opening;
    void this.read()
      .catch(() => this.fallback)
      .then((value) => {
        if (opening === this.opening) fill(value);
      });
  }

  close(): void {
    this.opening++;
  }
}

// True once this opening's read of `read` (or `fallback`, when it fails) has
// filled the form through `fill`.
export function useReadOnOpen<T>(open: boolean, read: () => Promise<T>, fallback: T, fill: (value: T) => void): boolean {
  const [reads] = useState(() => new OpenRead<T>(read, fallback));
  const [ready, setReady] = useState(false);
  const latest = useRef(fill);
  latest.current = fill;
  useEffect(() => {
    if (!open) return;
    reads.open((value) => {
      latest.current(value);
      setReady(true);
    });
    return () => {
      reads.close();
      setReady(false);
    };
  }, [open, reads]);
  return ready;
}

export function useRuntimeConfigOnOpen(open: boolean, fill: (config: YamlMapping | null) => void): boolean {
  return useReadOnOpen<YamlMapping | null>(open, () => commands.getRuntimeConfig(), null, fill);
}
