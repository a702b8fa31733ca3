import { useEffect, useRef, useState } from "react";
import { Box, Button, Card, Chip, Typography } from "@mui/material";

import { showError } from "../../services/notice";
import { Channel, invoke } from "../../services/transport";
import { useT } from "../../services/translate";
import { byName, readStored, replaceItem, statusColor, statusKey, UNLOCK_RESULTS_KEY, withStored, type UnlockItem } from "./logic";

const store = (list: readonly UnlockItem[]) => localStorage.setItem(UNLOCK_RESULTS_KEY, JSON.stringify(list));

function UnlockCard({ item, busy, disabled, onTest }: { item: UnlockItem; busy: boolean; disabled: boolean; onTest: () => void }) {
  const t = useT();
  const key = statusKey(item.status);
  return (
    <Card variant="outlined" data-testid="unlock-card" data-name={item.name} sx={{ p: 1.5, display: "flex", flexDirection: "column", gap: 1 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Typography sx={{ fontWeight: 600, flex: 1 }} noWrap>{item.name}</Typography>
        <Button size="small" data-testid="unlock-test-one" disabled={disabled} onClick={onTest}>
          {busy ? t("tests.unlock.testing") : t("tests.unlock.test")}
        </Button>
      </Box>
      <Box sx={{ display: "flex", gap: 1, alignItems: "center", flexWrap: "wrap" }}>
        <Chip size="small" data-testid="unlock-status" data-color={statusColor(item.status)} color={statusColor(item.status)} label={key ? t(key) : item.status} />
        {item.region && <Chip size="small" variant="outlined" data-testid="unlock-region" label={item.region} />}
        <Typography variant="caption" color="text.secondary" sx={{ ml: "auto" }} data-testid="unlock-time">{item.check_time ?? "-- --"}</Typography>
      </Box>
    </Card>
  );
}

export function UnlockPage() {
  const t = useT();
  const [items, setItems] = useState<UnlockItem[]>([]);
  const [all, setAll] = useState(false);
  const [one, setOne] = useState<Set<string>>(new Set());
  const current = useRef<UnlockItem[]>([]);
  const set = (list: UnlockItem[]) => {
    current.current = list;
    setItems(list);
  };

  useEffect(() => {
    let alive = true;
    const stored = readStored();
    invoke<UnlockItem[]>("get_unlock_items").then(
      (list) => alive && set(withStored(list, stored)),
      () => alive && set(byName(stored)),
    );
    return () => {
      alive = false;
    };
  }, []);

  const testAll = async () => {
    setAll(true);
    try {
      const onComplete = new Channel<UnlockItem>((item) => set(replaceItem(current.current, item)));
      const list = byName(await invoke<UnlockItem[]>("check_media_unlock", { onComplete }));
      set(list);
      store(list);
    } catch (error) {
      showError("tests.unlock.allFailed", error);
    } finally {
      setAll(false);
    }
  };

  const testOne = async (name: string) => {
    setOne((s) => new Set(s).add(name));
    try {
      const item = await invoke<UnlockItem>("check_media_unlock_item", { name });
      const list = replaceItem(current.current, item);
      set(list);
      store(list);
    } catch (error) {
      showError("tests.unlock.oneFailed", { name }, error);
    } finally {
      setOne((s) => {
        const next = new Set(s);
        next.delete(name);
        return next;
      });
    }
  };

  const running = all || one.size > 0;
  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <Box sx={{ display: "flex", alignItems: "center", px: 2, py: 1 }}>
        <Typography component="h1" variant="h6" sx={{ fontWeight: 700, flex: 1 }}>{t("tests.unlock.title")}</Typography>
        <Button size="small" variant="contained" data-testid="unlock-test-all" disabled={items.length === 0 || running} onClick={() => void testAll()}>
          {all ? t("tests.unlock.testing") : t("tests.unlock.testAll")}
        </Button>
      </Box>
      {items.length === 0 ? (
        <Typography data-testid="unlock-empty" sx={{ p: 4, textAlign: "center" }} color="text.secondary">{t("tests.unlock.empty")}</Typography>
      ) : (
        <Box data-testid="unlock-cards" sx={{ flex: 1, overflowY: "auto", px: 2, pb: 2, display: "grid", gap: 1.5, alignContent: "start",
          gridTemplateColumns: { xs: "1fr", sm: "repeat(2, 1fr)", md: "repeat(3, 1fr)" } }}>
          {items.map((item) => (
            <UnlockCard key={item.name} item={item} busy={one.has(item.name)} disabled={running} onTest={() => void testOne(item.name)} />
          ))}
        </Box>
      )}
    </Box>
  );
}
