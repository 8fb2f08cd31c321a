// What the deploy view's panels share: the failure text of a command and the small pill.

export const DEPLOY_FAILED_MESSAGE = 'A deploy command failed.';

export function Pill({ children, title, tone = 'plain' }: { children: React.ReactNode; title?: string; tone?: 'plain' | 'good' | 'warn' | 'bad' }) {
  const tones = {
    plain: 'border-line text-muted',
    good: 'border-success/40 text-success',
    warn: 'border-warning/40 text-warning',
    bad: 'border-danger/40 text-danger',
  } as const;
  return (
    <span title={title} className={`inline-flex items-center rounded-full border px-2 py-0.5 text-[11px] font-medium ${tones[tone]}`}>
      {children}
    </span>
  );
}
