/** "1 model", "3 models": a count in its number's own form, never "model(s)". */
export function countText(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}
