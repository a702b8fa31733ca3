import { Box, Button, CircularProgress, Menu, MenuItem, Typography } from "@mui/material";
import { useEffect, useState } from "react";

import type { IKestrinTestItem } from "../../../bindings/commands";
import { useKestrin } from "../../../providers/settings";
import { commands } from "../../../services/cmds";
import { delayColor, delayText } from "../../../services/delay";
import { emit, listen } from "../../../services/transport";
import { useT } from "../../../services/translate";
import { defaultTestList, iconSource } from "../logic";
import { Card } from "./Card";

function TestItem({ item, round, onDelete }: { item: IKestrinTestItem; round: number; onDelete: () => void }) {
  const t = useT();
  const [delay, setDelay] = useState<number | undefined>();
  const [testing, setTesting] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const run = async () => {
    if (!item.url) return;
    setTesting(true);
    try {
      setDelay(await commands.testDelay(item.url));
    } catch {
      setDelay(1000000);
    } finally {
      setTesting(false);
    }
  };
  useEffect(() => {
    if (round > 0) void run();
  }, [round]); // eslint-disable-line react-hooks/exhaustive-deps
  const icon = iconSource(item.icon);
  const colour = delay === undefined ? "text" : delayColor(delay);
  return (
    <Box
      data-testid="test-item"
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
      sx={{ p: 1, borderRadius: 2, bgcolor: "action.hover", display: "flex", flexDirection: "column", alignItems: "center", gap: 0.5 }}
    >
      {icon ? <Box component="img" src={icon} alt="" sx={{ width: 28, height: 28 }} /> : <Box sx={{ width: 28, height: 28 }} />}
      <Typography noWrap sx={{ fontSize: 13, maxWidth: "100%" }}>{item.name}</Typography>
      {testing ? (
        <CircularProgress size={14} />
      ) : (
        <Button size="small" onClick={() => void run()} sx={{ minWidth: 0, py: 0, fontSize: 12, color: colour === "text" ? undefined : `${colour}.main` }}>
          {delay === undefined ? t("home.components.test.test") : delayText(delay)}
        </Button>
      )}
      <Menu open={menu !== null} onClose={() => setMenu(null)} anchorReference="anchorPosition" anchorPosition={menu ? { top: menu.y, left: menu.x } : undefined}>
        <MenuItem onClick={() => { setMenu(null); onDelete(); }}>{t("home.components.test.delete")}</MenuItem>
      </Menu>
    </Box>
  );
}

let defaultsWritten = false;

export function TestCard() {
  const t = useT();
  const { settings, mutateKestrin, patchKestrin } = useKestrin();
  const [round, setRound] = useState(0);
  const list = settings?.test_list;

  // A settings record without a test list gets the four defaults, once per document
  // so a refused write is not retried on every re-read.
  useEffect(() => {
    if (!settings || settings.test_list || defaultsWritten) return;
    defaultsWritten = true;
    const defaults = defaultTestList();
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), test_list: defaults }));
    void patchKestrin({ test_list: defaults }).catch(() => undefined);
  }, [settings?.test_list, !!settings]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const off = listen("kestrin://test-all", () => setRound((r) => r + 1));
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);

  const remove = (uid: string | null) => {
    const next = (list ?? []).filter((i) => i.uid !== uid);
    void mutateKestrin((cur) => ({ ...(cur as NonNullable<typeof cur>), test_list: next }));
    void patchKestrin({ test_list: next }).catch(() => undefined);
  };

  return (
    <Card
      testId="card-test"
      title={t("home.components.test.title")}
      action={<Button size="small" data-testid="test-all" onClick={() => void emit("kestrin://test-all").catch(() => setRound((r) => r + 1))}>{t("home.components.test.testAll")}</Button>}
    >
      <Box sx={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 1 }}>
        {(list ?? []).map((item) => <TestItem key={item.uid ?? item.name} item={item} round={round} onDelete={() => remove(item.uid)} />)}
      </Box>
    </Card>
  );
}
