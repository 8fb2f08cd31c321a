import { useEffect } from 'react';
import { applyUiTheme, LIGHT_SCHEME_QUERY, resolveUiTheme, systemPrefersLight } from '../lib/theme';
import { useViewStateStore } from '../stores/view-state-store';

/** Resolves the stored theme preference, keeps following the OS while it is "system", and paints the page root. */
export function useUiTheme(preference: string): void {
  const theme = useViewStateStore((state) => state.theme);
  const setTheme = useViewStateStore((state) => state.setTheme);

  useEffect(() => {
    setTheme(resolveUiTheme(preference, systemPrefersLight()));
    if (preference !== 'system' || typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(LIGHT_SCHEME_QUERY);
    const follow = (event: MediaQueryListEvent) => setTheme(resolveUiTheme(preference, event.matches));
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [preference, setTheme]);

  useEffect(() => {
    applyUiTheme(document.documentElement, theme);
  }, [theme]);
}
