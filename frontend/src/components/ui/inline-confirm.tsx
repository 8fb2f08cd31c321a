import { useEffect, useRef, type ReactNode } from 'react';
import { useFocusReturn } from '../../frame/focus-return';
import { cn } from '../../lib/cn';

interface InlineConfirmProps {
  open: boolean;
  label: string;
  className?: string;
  children: ReactNode;
}

/**
 * A question asked in place, inside its view. Its buttons go with it when it closes, so the
 * keyboard goes back as after any dialog instead of falling to the page.
 */
export function InlineConfirm({ open, label, className, children }: InlineConfirmProps) {
  const giveFocusBack = useFocusReturn(open);
  const wasOpen = useRef(open);
  useEffect(() => {
    const closed = wasOpen.current && !open;
    wasOpen.current = open;
    if (closed && (document.activeElement === null || document.activeElement === document.body)) giveFocusBack();
  }, [open]);
  if (!open) return null;
  return (
    <div role="alertdialog" aria-label={label} className={cn(className)}>
      {children}
    </div>
  );
}
