import { createContext, useContext } from "react";

// Whether an update of the client is being downloaded or installed.
export const UpdateStateContext = createContext<{ updating: boolean; setUpdating: (v: boolean) => void } | null>(null);

export function useUpdateState() {
  const state = useContext(UpdateStateContext);
  if (!state) throw new Error("useUpdateState must be used within its provider");
  return state;
}
