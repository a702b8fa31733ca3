import { closestCenter, DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { arrayMove, SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { alpha, Box, ListItemButton, Menu, MenuItem, Tooltip, useTheme } from "@mui/material";
import { useState, type MouseEvent } from "react";
import { useLocation, useNavigate } from "react-router";

import { useKestrin } from "../../providers/settings";
import { DEFAULT_ORDER, isDefaultOrder, reconcileMenuOrder, ROUTES } from "../../services/menu";
import { useT } from "../../services/translate";
import { RouteIcon, RoundRouteIcon } from "./icons";

function NavItem({ path, reorder, collapsed, iconStyle }: { path: string; reorder: boolean; collapsed: boolean; iconStyle: string }) {
  const t = useT();
  const theme = useTheme();
  const navigate = useNavigate();
  const location = useLocation();
  const route = ROUTES.find((r) => r.path === path)!;
  const sortable = useSortable({ id: path, disabled: !reorder });
  const selected = location.pathname === path;
  const dark = theme.palette.mode === "dark";
  const style = collapsed && iconStyle === "disable" ? "monochrome" : iconStyle;
  const label = t(route.label);
  const button = (
    <ListItemButton
      ref={sortable.setNodeRef}
      {...(reorder ? { ...sortable.attributes, ...sortable.listeners } : {})}
      selected={selected}
      data-path={path}
      aria-current={selected ? "page" : undefined}
      onClick={() => !reorder && navigate(path)}
      sx={{
        transform: CSS.Transform.toString(sortable.transform),
        transition: sortable.transition,
        borderRadius: collapsed ? "12px" : "8px",
        mx: collapsed ? "auto" : 1,
        my: 0.25,
        width: collapsed ? 52 : "auto",
        height: collapsed ? 52 : 44,
        justifyContent: collapsed ? "center" : "flex-start",
        display: style === "colorful" && !collapsed ? "grid" : "flex",
        gridTemplateColumns: "36px 1fr 0",
        gap: 1.25,
        cursor: reorder ? "grab" : "pointer",
        "&.Mui-selected, &.Mui-selected:hover": {
          backgroundColor: alpha(theme.palette.primary.main, dark ? 0.35 : 0.15),
          color: dark ? "#ffffff" : "#1f1f1f",
        },
      }}
    >
      {style === "monochrome" && <RouteIcon name={route.name} />}
      {style === "colorful" && <RoundRouteIcon name={route.name} />}
      {!collapsed && <Box component="span" sx={{ fontWeight: 700, fontSize: 14 }}>{label}</Box>}
    </ListItemButton>
  );
  return collapsed ? (
    <Tooltip title={label} placement="right">
      {button}
    </Tooltip>
  ) : (
    button
  );
}

export function Navigation() {
  const t = useT();
  const { settings, mutateKestrin, patchKestrin } = useKestrin();
  const [reorder, setReorder] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const order = reconcileMenuOrder(settings?.menu_order);
  const collapsed = settings?.collapse_navbar === true;
  const iconStyle = settings?.menu_icon ?? "monochrome";

  const saveOrder = async (next: string[], failure: string) => {
    const previous = settings?.menu_order;
    await mutateKestrin((current) => ({ ...(current as NonNullable<typeof current>), menu_order: next }));
    try {
      await patchKestrin({ menu_order: next });
    } catch (error) {
      console.error(failure, error);
      await mutateKestrin((current) => ({ ...(current as NonNullable<typeof current>), menu_order: previous }));
    }
  };

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const next = arrayMove(order, order.indexOf(String(active.id)), order.indexOf(String(over.id)));
    void saveOrder(next, "Failed to update menu order:");
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    setMenuAt({ x: event.clientX, y: event.clientY });
  };
  const closeMenu = () => setMenuAt(null);

  return (
    <Box onContextMenu={onContextMenu} data-testid="navigation" sx={{ flex: 1, overflowY: "auto" }}>
      {reorder && (
        <Box sx={{ mx: 1, mb: 1, px: 1, py: 0.5, borderRadius: 1, bgcolor: "warning.main", color: "warning.contrastText", fontSize: 12 }}>
          {t("layout.components.navigation.menu.reorderMode")}
        </Box>
      )}
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={order} strategy={verticalListSortingStrategy}>
          {order.map((path) => (
            <NavItem key={path} path={path} reorder={reorder} collapsed={collapsed} iconStyle={iconStyle} />
          ))}
        </SortableContext>
      </DndContext>
      <Menu
        open={menuAt !== null}
        onClose={closeMenu}
        anchorReference="anchorPosition"
        anchorPosition={menuAt ? { top: menuAt.y, left: menuAt.x } : undefined}
      >
        <MenuItem
          onClick={() => {
            closeMenu();
            patchKestrin({ collapse_navbar: !collapsed }).catch((error) => console.error("Failed to update navigation state:", error));
          }}
        >
          {t(collapsed ? "layout.components.navigation.menu.expand" : "layout.components.navigation.menu.collapse")}
        </MenuItem>
        <MenuItem
          onClick={() => {
            closeMenu();
            setReorder((v) => !v);
          }}
        >
          {t(reorder ? "layout.components.navigation.menu.lock" : "layout.components.navigation.menu.unlock")}
        </MenuItem>
        <MenuItem
          disabled={isDefaultOrder(order)}
          onClick={() => {
            closeMenu();
            void saveOrder([...DEFAULT_ORDER], "Failed to reset menu order:");
          }}
        >
          {t("layout.components.navigation.menu.restoreDefault")}
        </MenuItem>
      </Menu>
    </Box>
  );
}
