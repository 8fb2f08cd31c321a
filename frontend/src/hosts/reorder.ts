// Drag-to-reorder of hosts and groups.

interface Ordered {
  id: string;
  sortOrder: number;
}

const bySortOrder = <T extends Ordered>(items: readonly T[]): T[] => [...items].sort((a, b) => a.sortOrder - b.sortOrder);

/**
 * The order after dropping `draggedId` on `targetId`: every item by sort order, the dragged one
 * taken out and put in at the index the target had before, so a row dragged down lands after
 * the target and one dragged up lands before it. Null when nothing moves.
 */
export function reorderAfterDrop(items: readonly Ordered[], draggedId: string, targetId: string): string[] | null {
  if (draggedId === targetId) return null;
  const ids = bySortOrder(items).map((item) => item.id);
  const from = ids.indexOf(draggedId);
  const to = ids.indexOf(targetId);
  if (from < 0 || to < 0) return null;
  ids.splice(from, 1);
  ids.splice(to, 0, draggedId);
  return ids;
}

/**
 * Listed items take their index as sort order (an id listed twice its later index) and come
 * first; the others follow in their old order with their old sort order, as the core keeps them.
 */
export function applyOrder<T extends Ordered>(items: readonly T[], orderedIds: readonly string[]): T[] {
  const position = new Map<string, number>();
  orderedIds.forEach((id, index) => position.set(id, index));
  const listed = items
    .filter((item) => position.has(item.id))
    .map((item) => ({ ...item, sortOrder: position.get(item.id) ?? item.sortOrder }))
    .sort((a, b) => a.sortOrder - b.sortOrder);
  return [...listed, ...bySortOrder(items.filter((item) => !position.has(item.id)))];
}
