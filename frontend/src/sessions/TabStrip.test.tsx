// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useHostStore } from '../hosts/host-store';
import { renderView } from '../test-support/render';
import { resetSessionStore, useSessionStore } from './session-store';
import { newPane, newTab } from './tab-model';
import { TabStrip } from './TabStrip';
import { stripReach } from './use-strip-scroll';

const localTab = (id: string) => newTab('local', 'Local', newPane('local', { sessionId: `s-${id}`, status: 'connected' }, `p-${id}`), { id });

/** A strip of `count` local tabs, drawn `scrollWidth` wide inside `clientWidth`. */
function showStrip(count: number, widths: { scrollWidth: number; clientWidth: number }) {
  const tabs = Array.from({ length: count }, (_, i) => localTab(`t${i + 1}`));
  useSessionStore.setState({ tabs, activeTabId: 't1', activeSessionId: 's-t1' });
  // jsdom lays nothing out: the widths a browser would measure are given to every element.
  vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(widths.scrollWidth);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(widths.clientWidth);
  renderView(<TabStrip onNewLocalTerminal={() => undefined} localBusy={false} />);
  return screen.getByTestId('tab-strip');
}

const scrollButton = (side: 'left' | 'right') => screen.queryByRole('button', { name: `Scroll tabs ${side}` }) as HTMLButtonElement | null;

beforeEach(() => {
  resetSessionStore();
  useHostStore.setState({ hosts: [], groups: [], status: 'ready', error: null });
});

describe('stripReach', () => {
  it.each([
    { scrollLeft: 0, scrollWidth: 400, clientWidth: 400, before: false, after: false, why: 'every tab fits' },
    { scrollLeft: 0, scrollWidth: 401, clientWidth: 400, before: false, after: false, why: 'a pixel of rounding hides nothing' },
    { scrollLeft: 0, scrollWidth: 900, clientWidth: 400, before: false, after: true, why: 'at the start, tabs wait on the right' },
    { scrollLeft: 200, scrollWidth: 900, clientWidth: 400, before: true, after: true, why: 'in the middle, both sides hide tabs' },
    { scrollLeft: 500, scrollWidth: 900, clientWidth: 400, before: true, after: false, why: 'at the end, only the left hides tabs' },
  ])('$why', ({ scrollLeft, scrollWidth, clientWidth, before, after }) => {
    expect(stripReach({ scrollLeft, scrollWidth, clientWidth })).toEqual({ before, after });
  });
});

describe('TabStrip beyond its width', () => {
  it('shows no scroll buttons while every tab fits', () => {
    showStrip(3, { scrollWidth: 400, clientWidth: 400 });
    expect(scrollButton('left')).toBeNull();
    expect(scrollButton('right')).toBeNull();
  });

  it('reaches the hidden tabs with its scroll buttons, each enabled while its side hides tabs', () => {
    const strip = showStrip(12, { scrollWidth: 1600, clientWidth: 500 });
    const scrollBy = vi.fn((options: ScrollToOptions) => {
      strip.scrollLeft += options.left ?? 0;
    });
    strip.scrollBy = scrollBy as unknown as HTMLElement['scrollBy'];
    expect(scrollButton('left')?.disabled).toBe(true);
    expect(scrollButton('right')?.disabled).toBe(false);

    fireEvent.click(scrollButton('right')!);
    expect(scrollBy).toHaveBeenCalledWith({ left: 400, behavior: 'smooth' });
    expect(scrollButton('left')?.disabled).toBe(false);

    fireEvent.click(scrollButton('right')!);
    fireEvent.click(scrollButton('right')!);
    expect(strip.scrollLeft).toBe(1200);
    expect(scrollButton('right')?.disabled).toBe(true);
  });

  it('turns the mouse wheel into sideways scrolling, and leaves a sideways wheel to the browser', () => {
    const strip = showStrip(12, { scrollWidth: 1600, clientWidth: 500 });
    fireEvent.wheel(strip, { deltaY: 120 });
    expect(strip.scrollLeft).toBe(120);
    expect(scrollButton('left')?.disabled).toBe(false);
    fireEvent.wheel(strip, { deltaX: 60, deltaY: 10 });
    expect(strip.scrollLeft).toBe(120);
  });

  it('brings the tab that becomes active into sight', () => {
    const seen: Element[] = [];
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      seen.push(this);
    };
    try {
      showStrip(12, { scrollWidth: 1600, clientWidth: 500 });
      seen.length = 0;
      act(() => useSessionStore.getState().setActiveTab('t12'));
      expect(seen).toEqual([screen.getAllByRole('tab')[11]]);
    } finally {
      delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
    }
  });
});
