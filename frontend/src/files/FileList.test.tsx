// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileEntry } from '../lib/file-commands';
import { renderView } from '../test-support/render';
import { drawnRows, FILE_ROW_HEIGHT, FileList } from './FileList';

const listing = (count: number, folder = '/srv'): FileEntry[] =>
  Array.from({ length: count }, (_, i) => ({ name: `file-${i}`, path: `${folder}/file-${i}`, kind: 'file', size: 10 }));

const listOf = (entries: FileEntry[], busy = false) => (
  <FileList entries={entries} selected={[]} busy={busy} label="Right files" onToggle={() => undefined} onOpen={() => undefined} />
);

function showList(entries: FileEntry[]) {
  const view = renderView(listOf(entries));
  return { ...view, list: screen.getByTestId('file-list') };
}

/** Scrolls the list as a wheel would: the browser moves it, the page hears of it. */
function scrollTo(list: HTMLElement, top: number) {
  list.scrollTop = top;
  fireEvent.scroll(list);
}

beforeEach(() => {
  // Ten rows in view: jsdom lays nothing out.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(FILE_ROW_HEIGHT * 10);
});

describe('drawnRows', () => {
  it.each([
    { start: 0, end: 4, focused: -1, rows: [0, 1, 2, 3], why: 'nothing focused: the rows in view' },
    { start: 0, end: 4, focused: 2, rows: [0, 1, 2, 3], why: 'a focused row in view is drawn once' },
    { start: 10, end: 13, focused: 2, rows: [10, 11, 12, 2], why: 'a focused row above the view is drawn as well' },
    { start: 0, end: 3, focused: 50, rows: [0, 1, 2, 50], why: 'a focused row below the view is drawn as well' },
  ])('$why', ({ start, end, focused, rows }) => {
    expect(drawnRows(start, end, focused)).toEqual(rows);
  });
});

describe('FileList focus', () => {
  it('keeps the focus on a row scrolled far out of sight', () => {
    const { list } = showList(listing(2000));
    const row = screen.getByRole('button', { name: 'file-3' });
    act(() => row.focus());
    scrollTo(list, FILE_ROW_HEIGHT * 1500);
    expect(document.activeElement).toBe(row);
    expect(screen.getByRole('button', { name: 'file-1500' })).toBeTruthy();
    // Once the focus moves on, the far row is no longer drawn.
    act(() => row.blur());
    expect(screen.queryByRole('button', { name: 'file-3' })).toBeNull();
  });

  it('gives the focus to the new listing when the focused row left with the old one', () => {
    const { rerender } = showList(listing(30));
    act(() => screen.getByRole('button', { name: 'file-4' }).focus());
    rerender(listOf(listing(5, '/srv/logs')));
    expect(document.activeElement).toBe(screen.getAllByRole('button')[0]);
    expect(document.activeElement?.closest('[data-testid="file-list"]')).not.toBeNull();
  });

  it('keeps the focus in the list when the new listing is empty', () => {
    const { rerender, list } = showList(listing(3));
    act(() => screen.getByRole('button', { name: 'file-1' }).focus());
    rerender(listOf([]));
    expect(document.activeElement).toBe(list);
  });

  it('takes the focus back when the listing a folder row started is done', () => {
    const { rerender } = showList(listing(30));
    const folder = screen.getByRole('button', { name: 'file-4' });
    act(() => folder.focus());
    // While the folder is listed every control is off, and the browser tells of the focus dropped.
    rerender(listOf(listing(30), true));
    fireEvent.focusOut(folder, { relatedTarget: null });
    rerender(listOf(listing(5, '/srv/logs')));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'file-0' }));
  });

  it('gives the focus back to its own row when the same listing comes back', () => {
    const { rerender } = showList(listing(30));
    const row = screen.getByRole('button', { name: 'file-7' });
    act(() => row.focus());
    rerender(listOf(listing(30), true));
    fireEvent.focusOut(row, { relatedTarget: null });
    act(() => row.blur());
    rerender(listOf(listing(30)));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'file-7' }));
  });

  it('lets the focus go when the user moves it out of the list', () => {
    showList(listing(30));
    const outside = document.createElement('button');
    document.body.append(outside);
    act(() => screen.getByRole('button', { name: 'file-2' }).focus());
    act(() => outside.focus());
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });
});
