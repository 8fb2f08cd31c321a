import { cn } from '../../lib/cn';

export function Spinner({ className }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={cn('inline-block h-3 w-3 animate-spin rounded-full border-[1.5px] border-current border-r-transparent', className)}
    />
  );
}
