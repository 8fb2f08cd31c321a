import { forwardRef, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes } from 'react';
import { ChevronDown } from 'lucide-react';
import { cn } from '../../lib/cn';

const control =
  'w-full rounded-md border border-line bg-canvas px-3 text-sm text-ink placeholder:text-subtle transition-colors hover:border-subtle/60 disabled:cursor-not-allowed disabled:opacity-60 aria-[invalid=true]:border-danger';

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className, ...props },
  ref,
) {
  return <input ref={ref} className={cn(control, 'h-9', className)} {...props} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, ...props },
  ref,
) {
  return <textarea ref={ref} className={cn(control, 'py-2 leading-5', className)} {...props} />;
});

/** A native select drawn like the other controls, with its own chevron. */
export const Select = forwardRef<
  HTMLSelectElement,
  SelectHTMLAttributes<HTMLSelectElement> & { wrapperClassName?: string }
>(function Select({ className, wrapperClassName, ...props }, ref) {
  return (
    <span className={cn('relative block', wrapperClassName)}>
      <select ref={ref} className={cn(control, 'h-9 cursor-pointer appearance-none truncate pr-7', className)} {...props} />
      <ChevronDown aria-hidden="true" className="pointer-events-none absolute right-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-subtle" />
    </span>
  );
});

interface FieldProps {
  label: ReactNode;
  htmlFor: string;
  message?: string | undefined;
  hint?: ReactNode;
  children: ReactNode;
  className?: string;
}

/** A labelled control with its message underneath. */
export function Field({ label, htmlFor, message, hint, children, className }: FieldProps) {
  return (
    <div className={cn('space-y-1.5', className)}>
      <label htmlFor={htmlFor} className="block text-xs font-medium text-muted">
        {label}
      </label>
      {children}
      {message ? (
        <p id={`${htmlFor}-message`} className="text-xs text-danger">
          {message}
        </p>
      ) : hint ? (
        <p className="text-xs text-subtle">{hint}</p>
      ) : null}
    </div>
  );
}

/** The page's one check box, drawn in the accent colour in both themes. */
export const Checkbox = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>>(function Checkbox(
  { className, ...props },
  ref,
) {
  return (
    <input
      ref={ref}
      type="checkbox"
      className={cn('h-4 w-4 shrink-0 cursor-pointer rounded border-line accent-[rgb(var(--accent))] disabled:cursor-not-allowed disabled:opacity-60', className)}
      {...props}
    />
  );
});

interface CheckFieldProps {
  id: string;
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function CheckField({ id, label, description, checked, onChange }: CheckFieldProps) {
  return (
    <div className="flex items-start gap-3">
      <Checkbox id={id} checked={checked} onChange={(event) => onChange(event.target.checked)} className="mt-0.5" />
      <label htmlFor={id} className="min-w-0 text-sm leading-5">
        <span className="font-medium text-ink">{label}</span>
        {description && <span className="block text-xs text-muted">{description}</span>}
      </label>
    </div>
  );
}

export function AlertLine({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <p role="alert" className={cn('rounded-md border border-danger/40 bg-danger/10 px-3 py-2 text-xs leading-5 text-danger', className)}>
      {children}
    </p>
  );
}
