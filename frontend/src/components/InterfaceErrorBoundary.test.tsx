// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useViewStateStore } from '../stores/view-state-store';
import { InterfaceErrorBoundary } from './InterfaceErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Broken(): never {
  throw new Error('render failed');
}

// React re-dispatches render errors in development; jsdom would print each one as uncaught.
const quietRenderError = (event: ErrorEvent) => event.preventDefault();

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  window.addEventListener('error', quietRenderError);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  window.removeEventListener('error', quietRenderError);
  useViewStateStore.setState({ theme: 'dark' });
});

describe('InterfaceErrorBoundary', () => {
  it('shows its children while nothing fails', () => {
    act(() => root.render(<InterfaceErrorBoundary>workspace</InterfaceErrorBoundary>));
    expect(container.textContent).toBe('workspace');
  });

  it('replaces a failed interface with the recovery screen and lockup of the theme', () => {
    useViewStateStore.setState({ theme: 'light' });
    act(() =>
      root.render(
        <InterfaceErrorBoundary>
          <Broken />
        </InterfaceErrorBoundary>,
      ),
    );
    expect(container.textContent).toContain('Something interrupted the workspace.');
    expect(container.textContent).toContain(
      'Restart the interface to recover. Your local server data is not modified by this screen.',
    );
    expect(container.querySelector('img')?.getAttribute('src')).toMatch(/korvelt-logo/);
  });

  it('reloads the page from "Reload workspace"', () => {
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload });
    act(() =>
      root.render(
        <InterfaceErrorBoundary>
          <Broken />
        </InterfaceErrorBoundary>,
      ),
    );
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Reload workspace');
    act(() => button?.click());
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
