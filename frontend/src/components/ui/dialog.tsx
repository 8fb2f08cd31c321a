import * as RadixDialog from '@radix-ui/react-dialog';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useFocusReturn } from '../../frame/focus-return';
import { cn } from '../../lib/cn';

interface AppDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** A dialog that cannot be dismissed by Escape or a click outside. */
  locked?: boolean;
  onEscape?: () => void;
  /** The terminal the keyboard goes to on closing (the dialog wrote there), instead of what had it before. */
  focusSession?: string | null;
  size?: 'sm' | 'md' | 'lg';
  /** Stacking above every other dialog. */
  topmost?: boolean;
  className?: string;
  testId?: string;
  /** When this changes the body scrolls back to its top, as a page of its own would. */
  scrollKey?: unknown;
}

const WIDTHS = { sm: 'max-w-sm', md: 'max-w-lg', lg: 'max-w-3xl' } as const;

/**
 * The page's one modal dialog frame: overlay, focus kept inside, focus given back on close however
 * it closed (to what had it, see `giveFocusBack`). Every
 * dialog that Escape can leave shows the same close button in its corner, which does what
 * Escape does; a dialog that must be answered shows none.
 */
export function AppDialog({
  open,
  onOpenChange,
  title,
  description,
  children,
  footer,
  locked = false,
  onEscape,
  focusSession = null,
  size = 'md',
  topmost = false,
  className,
  testId,
  scrollKey,
}: AppDialogProps) {
  const body = useRef<HTMLDivElement>(null);
  const dismissible = !locked || onEscape !== undefined;
  const dismiss = () => (onEscape ? onEscape() : onOpenChange(false));
  const giveFocusBack = useFocusReturn(open);
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [scrollKey]);
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className={cn('fixed inset-0 bg-black/50 backdrop-blur-[1px]', topmost ? 'z-[70]' : 'z-40')} />
        <RadixDialog.Content
          data-testid={testId}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            giveFocusBack(focusSession);
          }}
          onEscapeKeyDown={(event) => {
            if (locked) event.preventDefault();
            if (onEscape) {
              event.preventDefault();
              onEscape();
            }
          }}
          onPointerDownOutside={(event) => locked && event.preventDefault()}
          onInteractOutside={(event) => locked && event.preventDefault()}
          className={cn(
            'fixed left-1/2 top-1/2 flex max-h-[min(88vh,860px)] w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-xl border border-line bg-surface text-ink shadow-2xl focus:outline-none',
            WIDTHS[size],
            topmost ? 'z-[80]' : 'z-50',
            className,
          )}
        >
          <header className={cn('shrink-0 px-6 pb-3 pt-5', dismissible && 'pr-14')}>
            <RadixDialog.Title className="text-base font-semibold tracking-tight text-ink">{title}</RadixDialog.Title>
            {description ? (
              <RadixDialog.Description className="mt-1.5 text-sm leading-6 text-muted">{description}</RadixDialog.Description>
            ) : (
              <RadixDialog.Description className="sr-only">{title}</RadixDialog.Description>
            )}
          </header>
          {children !== undefined && (
            <div ref={body} className="min-h-0 flex-1 overflow-y-auto px-6 pb-4" data-testid="dialog-body">
              {children}
            </div>
          )}
          {footer && <footer className="flex shrink-0 items-center justify-end gap-2 border-t border-line px-6 py-3">{footer}</footer>}
          {/* Last in the dialog, so the first field, not this button, takes the focus on opening. */}
          {dismissible && (
            <button
              type="button"
              aria-label="Close dialog"
              title="Close"
              onClick={dismiss}
              className="absolute right-4 top-4 inline-flex h-7 w-7 items-center justify-center rounded-md text-muted transition-colors hover:bg-raised hover:text-ink"
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          )}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
