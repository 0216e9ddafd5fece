/**
 * The complete order to store after a feed of one group moved from `from` to `to`. The group's
 * feeds, in their new order, take the places the group occupied in the display order. The stored
 * positions are read ascending, so under a descending sort the list is stored reversed, or the next
 * load would turn the whole list around.
 */
export function reorderedIds(displayIds: number[], groupIds: number[], from: number, to: number, desc: boolean): number[] {
  const moved = groupIds.slice();
  const [id] = moved.splice(from, 1);
  moved.splice(to, 0, id);
  const inGroup = new Set(groupIds);
  let k = 0;
  const out = displayIds.map((fid) => (inGroup.has(fid) ? moved[k++] : fid));
  return desc ? out.reverse() : out;
}

/** Target index of a drag from the pointer travel, clamped to the group. */
export function dragTarget(index: number, count: number, dy: number, pitch: number): { dy: number; to: number } {
  const clamped = Math.max(-index * pitch, Math.min((count - 1 - index) * pitch, dy));
  const to = Math.max(0, Math.min(count - 1, index + Math.round(clamped / pitch)));
  return { dy: clamped, to };
}
