import { useEffect, useRef, type ReactNode } from 'react';
import { focusFell, useFocusReturn } from '../../frame/focus-return';
import { cn } from '../../lib/cn';

interface InlineConfirmProps {
  open: boolean;
  label: string;
  className?: string;
  /** False while the view still reloads after the answer (a deleted row is still listed): the keyboard goes back once it is true. */
  settled?: boolean;
  children: ReactNode;
}

/**
 * A question asked in place, inside its view. Its buttons go with it when it closes, so the
 * keyboard goes back as after any dialog instead of falling to the page.
 */
export function InlineConfirm({ open, label, className, settled = true, children }: InlineConfirmProps) {
  const giveFocusBack = useFocusReturn(open);
  const wasOpen = useRef(open);
  const returning = useRef(false);
  useEffect(() => {
    if (wasOpen.current && !open) returning.current = true;
    wasOpen.current = open;
    if (open) returning.current = false;
    if (!returning.current || !settled) return;
    returning.current = false;
    if (focusFell()) giveFocusBack();
  }, [open, settled]);
  if (!open) return null;
  return (
    <div role="alertdialog" aria-label={label} className={cn(className)}>
      {children}
    </div>
  );
}
