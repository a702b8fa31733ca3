import { Component, type ErrorInfo, type ReactNode } from "react";

import { translate } from "../services/translate";

type State = { error: Error | null };

// Replaces the failed part with the error and its folded stack.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ErrorBoundary]", error, info.componentStack);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert" style={{ padding: 16, overflow: "auto" }}>
        <h3>{translate("shared.feedback.errors.unexpected")}</h3>
        <p>{error.message}</p>
        <details>
          <summary>{translate("shared.feedback.errors.stack")}</summary>
          <pre style={{ whiteSpace: "pre-wrap" }}>{error.stack}</pre>
        </details>
      </div>
    );
  }
}
