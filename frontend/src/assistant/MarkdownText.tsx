import type { ComponentProps, MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { isExternalLink, openExternalLink } from '../terminal/external-link';
import { visibleMessageText } from './visible-text';

// Model answers are untrusted: HTML in them is shown as text, links go to the user's browser
// (http, https and mailto only) and never move this window, images are not fetched.

const keepExternal = (url: string): string => (isExternalLink(url) ? url : '');

function ExternalLink({ href, children }: ComponentProps<'a'>) {
  if (!href) return <span>{children}</span>;
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openExternalLink(href);
  };
  return (
    <a href={href} onClick={open} rel="noopener noreferrer" target="_blank" className="text-accent underline underline-offset-2">
      {children}
    </a>
  );
}

const COMPONENTS: Components = {
  a: ExternalLink,
  img: ({ alt }) => <span>{alt}</span>,
  pre: ({ children }) => (
    <pre className="my-2 overflow-x-auto rounded-md border border-line bg-canvas p-2.5 font-mono text-xs leading-5 text-ink">{children}</pre>
  ),
  code: ({ className, children }) =>
    className?.startsWith('language-') || String(children).includes('\n') ? (
      <code className="font-mono">{children}</code>
    ) : (
      <code className="rounded bg-canvas px-1 py-0.5 font-mono text-[0.85em] text-ink">{children}</code>
    ),
  ul: ({ children }) => <ul className="my-1.5 list-disc space-y-0.5 pl-5">{children}</ul>,
  ol: ({ children }) => <ol className="my-1.5 list-decimal space-y-0.5 pl-5">{children}</ol>,
  p: ({ children }) => <p className="my-1.5 first:mt-0 last:mb-0">{children}</p>,
  h1: ({ children }) => <h3 className="mb-1 mt-2 text-sm font-semibold">{children}</h3>,
  h2: ({ children }) => <h3 className="mb-1 mt-2 text-sm font-semibold">{children}</h3>,
  h3: ({ children }) => <h4 className="mb-1 mt-2 text-sm font-semibold">{children}</h4>,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto">
      <table className="text-xs [&_td]:border [&_td]:border-line [&_td]:px-2 [&_td]:py-1 [&_th]:border [&_th]:border-line [&_th]:px-2 [&_th]:py-1">
        {children}
      </table>
    </div>
  ),
};

export function MarkdownText({ text }: { text: string }) {
  return (
    <div className="break-words text-sm leading-6 text-ink">
      <Markdown remarkPlugins={[remarkGfm]} components={COMPONENTS} urlTransform={keepExternal}>
        {visibleMessageText(text)}
      </Markdown>
    </div>
  );
}
