import markUrl from '../assets/korvelt-mark.png';
import darkLockupUrl from '../assets/korvelt-dark.png';
import lightLockupUrl from '../assets/korvelt-logo.png';
import type { UiTheme } from '../lib/theme';

export { markUrl };

/** The lockup drawn for a theme's background: light lettering on dark, dark lettering on light. */
export function lockupUrl(theme: UiTheme): string {
  return theme === 'light' ? lightLockupUrl : darkLockupUrl;
}
