import { afterEach, describe, expect, it, vi } from 'vitest';
import { isExternalLink, openExternalLink } from './external-link';

afterEach(() => vi.unstubAllGlobals());

describe('links in terminal output', () => {
  it.each([
    ['https://example.com/docs', true],
    ['http://10.0.0.7:8080/', true],
    ['mailto:ops@example.com', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['korvelt://localhost/settings', false],
    ['not a url', false],
  ])('%s opens outside: %s', (uri, expected) => {
    expect(isExternalLink(uri)).toBe(expected);
  });

  it('asks for a new window only for an allowed link, without an opener', () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    openExternalLink('javascript:alert(1)');
    openExternalLink('https://example.com');
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith('https://example.com', '_blank', 'noopener,noreferrer');
  });
});
