// The choices behind the side panels' tab strip and view selector.
import type { Component } from 'svelte';

export interface PanelOption {
  id: string;
  label: string;
  /** A Bootstrap icon name ("bi-list-ul" or "list-ul"). */
  icon?: string;
  /** An icon drawn by a component instead of the icon font. */
  iconComponent?: Component;
  count?: number | null;
}

export interface PanelGroup {
  group: string;
  items: PanelOption[];
}

export type PanelItems = PanelOption[] | PanelGroup[];

/** Grouped when the first element carries a list of its own. */
export function isGrouped(items: PanelItems): items is PanelGroup[] {
  const first = items[0] as Partial<PanelGroup> | undefined;
  return first !== undefined && Array.isArray(first.items);
}

/** Every option, groups flattened in order. */
export function allOptions(items: PanelItems): PanelOption[] {
  return isGrouped(items) ? items.flatMap((g) => g.items) : items;
}

/** The option whose id is `value`, else the first one (of the first group), else null. */
export function selectedOption(items: PanelItems, value: string | null | undefined): PanelOption | null {
  const options = allOptions(items);
  return options.find((o) => o.id === value) ?? options[0] ?? null;
}

/** The tab strip hides a count of 0. */
export function showsTabCount(count: number | null | undefined): count is number {
  return typeof count === 'number' && count !== 0;
}

/** The view selector shows any count, 0 included. */
export function showsSelectCount(count: number | null | undefined): count is number {
  return typeof count === 'number';
}

/** The icon font's class for an icon name. */
export function iconClass(icon: string): string {
  return icon.startsWith('bi-') ? icon : `bi-${icon}`;
}
