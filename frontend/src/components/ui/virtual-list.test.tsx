// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { renderView } from '../../test-support/render';
import { VirtualList } from './virtual-list';

const ROW = 20;
const VIEWPORT = 100;

// jsdom lays nothing out: the scroller is given the height of its rows and a fixed window.
const scrollHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollHeight');
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'scrollHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return (this.firstElementChild as HTMLElement | null)?.style.height ? parseFloat((this.firstElementChild as HTMLElement).style.height) : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => VIEWPORT });
});
afterAll(() => {
  if (scrollHeight) Object.defineProperty(HTMLElement.prototype, 'scrollHeight', scrollHeight);
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', clientHeight);
});

function List({ count }: { count: number }) {
  return <VirtualList data-testid="list" count={count} rowHeight={ROW} rowKey={String} renderRow={(i) => `row ${i}`} followEnd />;
}

const shownRows = () => screen.getByTestId('list').textContent;

describe('a virtual list that follows its end', () => {
  it('keeps the newest row in view until the user scrolls up, and again once they return', () => {
    const view = renderView(<List count={50} />);
    const list = screen.getByTestId('list');
    expect(list.scrollTop).toBe(50 * ROW);
    expect(shownRows()).toContain('row 49');

    view.rerender(<List count={80} />);
    expect(list.scrollTop).toBe(80 * ROW);
    expect(shownRows()).toContain('row 79');

    act(() => {
      list.scrollTop = 0;
      fireEvent.scroll(list);
    });
    view.rerender(<List count={120} />);
    expect(list.scrollTop).toBe(0);
    expect(shownRows()).toContain('row 0');
    expect(shownRows()).not.toContain('row 119');

    act(() => {
      list.scrollTop = 120 * ROW - VIEWPORT;
      fireEvent.scroll(list);
    });
    view.rerender(<List count={150} />);
    expect(list.scrollTop).toBe(150 * ROW);
    expect(shownRows()).toContain('row 149');
  });

  it('stays where the user scrolled to when rows arrive before the scroll event', () => {
    const view = renderView(<List count={50} />);
    const list = screen.getByTestId('list');
    expect(list.scrollTop).toBe(50 * ROW);
    // The browser reports a scroll a frame later; the new rows come first.
    list.scrollTop = 0;
    view.rerender(<List count={60} />);
    expect(list.scrollTop).toBe(0);
  });
});
