// Every text colour the page draws, against every background it is drawn on, in both themes:
// the pairs are read from the class names in the source, the colours from the stylesheet's
// tokens, and each pair must reach 4.5:1 by the WCAG relative-luminance formula.
import { describe, expect, it } from 'vitest';
import stylesheet from '../index.css?raw';

type Rgb = readonly [number, number, number];

// Every module of the page, tests and their fixtures aside, by its path under src/.
const SOURCES = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx', '!../test-support/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const MINIMUM = 4.5;

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function luminance([r, g, b]: Rgb): number {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

/** A colour at `alpha` laid over an opaque one, as the browser paints it. */
function over(top: Rgb, alpha: number, below: Rgb): Rgb {
  return [0, 1, 2].map((i) => Math.round(top[i]! * alpha + below[i]! * (1 - alpha))) as unknown as Rgb;
}

/** The colour tokens of each theme, read from the stylesheet's `:root` blocks. */
function themeTokens(): Record<'dark' | 'light', Record<string, Rgb>> {
  const block = (selector: string) => {
    const start = stylesheet.indexOf(selector);
    if (start < 0) throw new Error(`no ${selector} in index.css`);
    const body = stylesheet.slice(stylesheet.indexOf('{', start) + 1, stylesheet.indexOf('}', start));
    const tokens: Record<string, Rgb> = { white: [255, 255, 255], black: [0, 0, 0] };
    for (const match of body.matchAll(/--([a-z-]+):\s*(\d+)\s+(\d+)\s+(\d+)\s*;/g)) {
      tokens[match[1]!] = [Number(match[2]), Number(match[3]), Number(match[4])];
    }
    return tokens;
  };
  return { dark: block(":root[data-theme='dark']"), light: block(":root[data-theme='light']") };
}

interface ColourUse {
  token: string;
  alpha: number;
  /** Only in a state such as hover: the element is drawn without it otherwise. */
  inState?: boolean;
}

const TOKEN = '(accent-ink|canvas|surface|raised|line|ink|muted|subtle|accent|indigo|focus|danger-strong|on-danger|danger|warning|success|white|black)';
// A state prefix (hover:, aria-[…]:, placeholder:) keeps the colour on the same element.
const USE = new RegExp(`(?:^|[\\s'"\`])((?:[a-z-]+(?:\\[[^\\]]*\\])?:)*)(text|bg)-${TOKEN}(?:/(\\d+))?(?=[\\s'"\`]|$)`, 'g');

/** The text and background colours named together in one class list. */
function usesOf(literal: string): { texts: ColourUse[]; backgrounds: ColourUse[] } {
  const texts: ColourUse[] = [];
  const backgrounds: ColourUse[] = [];
  for (const match of literal.matchAll(USE)) {
    const use: ColourUse = { token: match[3]!, alpha: match[4] ? Number(match[4]) / 100 : 1 };
    if (match[1]) use.inState = true;
    (match[2] === 'text' ? texts : backgrounds).push(use);
  }
  return { texts, backgrounds };
}

interface Pair {
  where: string;
  text: ColourUse;
  background: ColourUse | null;
}

/** Each class list of the source that names a text colour, with the backgrounds it names. */
function pairsInSource(): Pair[] {
  const pairs: Pair[] = [];
  for (const [file, source] of Object.entries(SOURCES)) {
    for (const match of source.matchAll(/'([^'\n]*)'|"([^"\n]*)"|`([^`]*)`/g)) {
      const literal = match[1] ?? match[2] ?? match[3] ?? '';
      const { texts, backgrounds } = usesOf(literal);
      const line = source.slice(0, match.index).split('\n').length;
      const where = `${file.replace(/^\.\.\//, '')}:${line}`;
      for (const text of texts) {
        // Without a background of its own the text sits on whatever the page shows there.
        if (backgrounds.every((background) => background.alpha < 1 || background.inState)) pairs.push({ where, text, background: null });
        for (const background of backgrounds) pairs.push({ where, text, background });
      }
    }
  }
  return pairs;
}

/** What the page itself is painted with under a class list that brings no opaque background. */
const PAGE_BACKGROUNDS = ['canvas', 'surface', 'raised'];

describe('the contrast formula', () => {
  it.each([
    { a: [255, 255, 255], b: [0, 0, 0], ratio: 21, why: 'white on black is the largest ratio' },
    { a: [255, 255, 255], b: [255, 255, 255], ratio: 1, why: 'a colour on itself has none' },
    { a: [119, 119, 119], b: [255, 255, 255], ratio: 4.48, why: '#777 on white just misses 4.5:1' },
    { a: [255, 255, 255], b: [248, 113, 113], ratio: 2.77, why: 'white on #f87171 is far from it' },
  ] as { a: Rgb; b: Rgb; ratio: number; why: string }[])('$why', ({ a, b, ratio }) => {
    expect(contrast(a, b)).toBeCloseTo(ratio, 2);
  });

  it('paints a translucent colour over the one below', () => {
    expect(over([255, 0, 0], 0.1, [0, 0, 0])).toEqual([26, 0, 0]);
  });

  it('reads text and background colours named together in one class list', () => {
    const { texts, backgrounds } = usesOf('rounded bg-danger/10 px-2 text-danger hover:text-ink text-xs aria-[invalid=true]:bg-raised');
    expect(texts).toEqual([
      { token: 'danger', alpha: 1 },
      { token: 'ink', alpha: 1, inState: true },
    ]);
    expect(backgrounds).toEqual([
      { token: 'danger', alpha: 0.1 },
      { token: 'raised', alpha: 1, inState: true },
    ]);
    expect(usesOf('bg-accent text-accent-ink').texts).toEqual([{ token: 'accent-ink', alpha: 1 }]);
  });
});

describe('text contrast in both themes', () => {
  const themes = themeTokens();
  const pairs = pairsInSource();

  it('finds the pairs the page uses', () => {
    expect(Object.keys(SOURCES)).toContain('../components/ui/button.tsx');
    // A scan that found nothing would pass every theme.
    expect(pairs.some((pair) => pair.text.token === 'muted' && pair.background === null)).toBe(true);
    expect(pairs.some((pair) => pair.background?.token === 'danger-strong' || pair.background?.token === 'danger')).toBe(true);
  });

  it.each(['dark', 'light'] as const)('every text reaches 4.5:1 against its background in the %s theme', (theme) => {
    const tokens = themes[theme];
    const colour = (token: string): Rgb => {
      const rgb = tokens[token];
      if (!rgb) throw new Error(`the ${theme} theme has no --${token}`);
      return rgb;
    };
    const failures = new Set<string>();
    for (const pair of pairs) {
      for (const page of PAGE_BACKGROUNDS) {
        const base = colour(page);
        const background = pair.background ? over(colour(pair.background.token), pair.background.alpha, base) : base;
        if (pair.background?.alpha === 1 && page !== PAGE_BACKGROUNDS[0]) continue;
        const text = over(colour(pair.text.token), pair.text.alpha, background);
        const ratio = contrast(text, background);
        if (ratio < MINIMUM) {
          const on = pair.background ? `bg-${pair.background.token}${pair.background.alpha < 1 ? `/${pair.background.alpha * 100}` : ''}` : '';
          failures.add(`text-${pair.text.token} on ${on ? `${on} over ` : ''}${page}: ${ratio.toFixed(2)}:1 (${pair.where})`);
        }
      }
    }
    expect([...failures].sort()).toEqual([]);
  });
});
